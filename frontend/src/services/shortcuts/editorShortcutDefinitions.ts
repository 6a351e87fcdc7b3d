// The editor's fixed keyboard shortcuts, in matching order. The same table
// feeds the matcher, the shortcut list in the settings, the footer hints and
// the key hints of menus. Bindings cannot be changed and nothing is stored.

export type ShortcutPlatform = 'mac' | 'win';

export interface ShortcutBinding {
  /** A lower-case letter, a character, or a key name ("Enter", "ArrowUp", " " for Space). */
  key: string;
  /** Ctrl on Windows and Linux, ⌘ on macOS; either is accepted on both. */
  mod?: boolean;
  alt?: boolean;
  shift?: boolean;
  allowInTextarea?: boolean;
  /** Acts only while the focus is in the transcript text. */
  textareaOnly?: boolean;
  /** The binding exists only on this platform ("win" covers Windows and Linux). */
  platform?: ShortcutPlatform;
}

export type EditorShortcutId =
  | 'segment.mergeNext'
  | 'segment.mergePrev'
  | 'segment.advancePrev'
  | 'segment.advanceNext'
  | 'segment.splitPlayhead'
  | 'segment.focusText'
  | 'segment.delete'
  | 'segment.freezeToggle'
  | 'playback.toggle'
  | 'playback.toggleSegmentLoop'
  | 'edit.undo'
  | 'edit.redo'
  | 'edit.copy'
  | 'edit.cut'
  | 'edit.paste'
  | 'workflow.save'
  | 'workflow.advanceSegment'
  | 'workflow.firstProofAdvance'
  | 'workflow.confirmAdvance'
  | 'workflow.find'
  | 'workflow.closeFile'
  | 'workflow.openSettings'
  | 'workflow.openActivityInbox'
  | 'workflow.segmentAnnotation'
  | 'workflow.addCorrectionMemory'
  | 'workflow.inlineCorrection'
  | 'waveform.clearSelection'
  | 'waveform.selectSegmentPrev'
  | 'waveform.selectSegmentNext'
  | 'waveform.seekFramePrev'
  | 'waveform.seekFrameNext'
  | 'waveform.zoomIn'
  | 'waveform.zoomOut'
  | 'waveform.lowConfidencePrev'
  | 'waveform.lowConfidenceNext';

export interface EditorShortcutDefinition {
  id: EditorShortcutId;
  bindings: readonly ShortcutBinding[];
  keysLabel: string;
  footerAction?: string;
  panelAction: string;
  /** Default of its bindings: may act while the focus is in the transcript text. */
  allowInTextarea?: boolean;
  /** Absent means yes. */
  requiresOpenFile?: boolean;
  scope?: 'waveform';
}

/** A binding counts 1 for its key plus one for each modifier. */
export const EDITOR_SHORTCUT_MAX_KEYS = 3;

export const PLAYBACK_TOGGLE_PANEL_ACTION =
  '会话粘性播放或暂停（正文外 Space；正文内 macOS ⇧Space、Windows Ctrl+Space / Esc）。无会话且有选中语段时起播=段播；已在全局通读会话中则暂停后再 Space 从停点续通读。语段会话=续播/重播该句。工具条「全局播放」可进入/退出语段会话。旁侧/浮层亦可开段播';

const T = true;

// Linux uses the "win" bindings. fcitx and ibus take Ctrl+Space to switch
// the input method, so Esc in the transcript text is a second play/pause key.
export const EDITOR_SHORTCUT_DEFINITIONS: readonly EditorShortcutDefinition[] = [
  { id: 'segment.mergeNext', bindings: [{ key: 'j', mod: T }], keysLabel: '⌘/Ctrl + J', footerAction: '与下一条合并', panelAction: '与下一条语段合并；连续多选时为批量合并', allowInTextarea: T },
  { id: 'segment.mergePrev', bindings: [{ key: 'k', mod: T }], keysLabel: '⌘/Ctrl + K', footerAction: '与上一条合并', panelAction: '与上一条语段合并', allowInTextarea: T },
  { id: 'segment.advancePrev', bindings: [{ key: 'ArrowUp' }], keysLabel: '↑', footerAction: '上一条语段', panelAction: '选中上一条语段（语段正文内由正文键处理；失焦时全局生效）' },
  { id: 'segment.advanceNext', bindings: [{ key: 'ArrowDown' }], keysLabel: '↓', footerAction: '下一条语段', panelAction: '选中下一条语段（语段正文内由正文键处理；失焦时全局生效）' },
  { id: 'segment.splitPlayhead', bindings: [{ key: 'd', mod: T }], keysLabel: '⌘/Ctrl + D', footerAction: '在播放头拆分', panelAction: '在当前播放头位置拆分语段', allowInTextarea: T },
  { id: 'segment.focusText', bindings: [{ key: 'e', mod: T }], keysLabel: '⌘/Ctrl + E', footerAction: '聚焦语段正文', panelAction: '聚焦当前语段正文输入框' },
  { id: 'segment.delete', bindings: [{ key: 'Backspace', mod: T }], keysLabel: '⌘/Ctrl + Backspace', footerAction: '删除语段', panelAction: '删除选中语段（多选时为批量删除）', allowInTextarea: T },
  { id: 'segment.freezeToggle', bindings: [{ key: 'f', mod: T, shift: T }], keysLabel: '⇧⌘/Ctrl+Shift + F', footerAction: '冻结/解冻语段', panelAction: '冻结或解冻当前选中语段（全局通读跳过；正文不可改）', allowInTextarea: T },
  {
    id: 'playback.toggle',
    bindings: [
      { key: ' ', allowInTextarea: false },
      { key: ' ', shift: T, platform: 'mac', allowInTextarea: T },
      { key: ' ', shift: T, platform: 'win', allowInTextarea: false },
      { key: ' ', mod: T, platform: 'win', textareaOnly: T },
      { key: 'Escape', platform: 'win', textareaOnly: T },
    ],
    keysLabel: 'Space / ⇧Space（Mac 正文）· Ctrl+Space / Esc（Win 正文）',
    footerAction: '播放/暂停',
    panelAction: PLAYBACK_TOGGLE_PANEL_ACTION,
  },
  { id: 'playback.toggleSegmentLoop', bindings: [{ key: 'l', mod: T }], keysLabel: '⌘/Ctrl + L', footerAction: '循环播放本语段', panelAction: '开关当前选中语段的循环播放（与波形/列表循环钮一致）', allowInTextarea: T },
  { id: 'edit.undo', bindings: [{ key: 'z', mod: T }], keysLabel: '⌘/Ctrl + Z', panelAction: '撤销', allowInTextarea: T },
  { id: 'edit.redo', bindings: [{ key: 'z', mod: T, shift: T }, { key: 'y', mod: T, textareaOnly: T }], keysLabel: '⇧⌘/Ctrl+Shift + Z', panelAction: '重做', allowInTextarea: T },
  { id: 'edit.copy', bindings: [{ key: 'c', mod: T, textareaOnly: T }], keysLabel: '⌘/Ctrl + C', footerAction: '复制', panelAction: '复制语段正文选区（无选区时复制当前行）', allowInTextarea: T },
  { id: 'edit.cut', bindings: [{ key: 'x', mod: T, textareaOnly: T }], keysLabel: '⌘/Ctrl + X', footerAction: '剪切', panelAction: '剪切语段正文选区（无选区时剪切当前行文本，不拆段）', allowInTextarea: T },
  { id: 'edit.paste', bindings: [{ key: 'v', mod: T, textareaOnly: T }], keysLabel: '⌘/Ctrl + V', footerAction: '粘贴', panelAction: '粘贴到语段正文（多行保留为段内换行，不拆段）', allowInTextarea: T },
  { id: 'workflow.save', bindings: [{ key: 's', mod: T }], keysLabel: '⌘/Ctrl + S', footerAction: '保存语段', panelAction: '保存语段（不计入纠错记忆）', allowInTextarea: T },
  { id: 'workflow.advanceSegment', bindings: [{ key: 'Tab', textareaOnly: T }], keysLabel: 'Tab', footerAction: '跳下一条语段', panelAction: '跳到下一语段（不定稿；语段正文内生效）', allowInTextarea: T },
  { id: 'workflow.firstProofAdvance', bindings: [{ key: 'Enter', textareaOnly: T }], keysLabel: 'Enter', footerAction: '一校并跳下一条', panelAction: '标记一校并跳到下一语段（语段正文内生效）', allowInTextarea: T },
  { id: 'workflow.confirmAdvance', bindings: [{ key: 'Enter', mod: T, textareaOnly: T }], keysLabel: '⌘/Ctrl + Enter', footerAction: '定稿并跳下一条', panelAction: '定稿：落库（有未保存改词时写入纠错记忆）并跳到下一语段', allowInTextarea: T },
  { id: 'workflow.find', bindings: [{ key: 'f', mod: T }], keysLabel: '⌘/Ctrl + F', footerAction: '查找与替换', panelAction: '查找与替换', allowInTextarea: T },
  { id: 'workflow.closeFile', bindings: [{ key: 'e', mod: T, shift: T }], keysLabel: '⇧⌘/Ctrl+Shift + E', panelAction: '关闭当前文件（返回文件列表）', allowInTextarea: T },
  { id: 'workflow.openSettings', bindings: [{ key: ',', mod: T }], keysLabel: '⌘/Ctrl + ,', footerAction: '打开设置', panelAction: '打开环境与快捷键设置面板', allowInTextarea: T, requiresOpenFile: false },
  { id: 'workflow.openActivityInbox', bindings: [{ key: 'n', mod: T, shift: T }], keysLabel: '⇧⌘/Ctrl+Shift + N', footerAction: '活动与提醒', panelAction: '打开活动与提醒收件箱', allowInTextarea: T, requiresOpenFile: false },
  { id: 'workflow.segmentAnnotation', bindings: [{ key: 'n', mod: T }], keysLabel: '⌘/Ctrl + N', footerAction: '添加/编辑备注', panelAction: '为当前语段添加或编辑备注', allowInTextarea: T },
  { id: 'workflow.addCorrectionMemory', bindings: [{ key: 'l', mod: T, shift: T }], keysLabel: '⇧⌘/Ctrl+Shift + L', footerAction: '纳入更正记忆', panelAction: '将正文选区纳入更正记忆（需先选中文字）', allowInTextarea: T },
  // The keyboard's way to the popover a click on an underlined wrong form opens.
  { id: 'workflow.inlineCorrection', bindings: [{ key: 'Enter', alt: T, textareaOnly: T }], keysLabel: '⌥/Alt + Enter', panelAction: '查看光标处高亮词的改正建议（语段正文内生效）', allowInTextarea: T },
  { id: 'waveform.clearSelection', bindings: [{ key: 'Escape' }], keysLabel: 'Esc', panelAction: '（波形区）清除多选或取消焦点', scope: 'waveform' },
  { id: 'waveform.selectSegmentPrev', bindings: [{ key: 'ArrowLeft' }, { key: 'ArrowLeft', shift: T }], keysLabel: '←（⇧ 扩选）', panelAction: '（波形区）选中上一条语段', scope: 'waveform' },
  { id: 'waveform.selectSegmentNext', bindings: [{ key: 'ArrowRight' }, { key: 'ArrowRight', shift: T }], keysLabel: '→（⇧ 扩选）', panelAction: '（波形区）选中下一条语段', scope: 'waveform' },
  { id: 'waveform.seekFramePrev', bindings: [{ key: ',' }], keysLabel: ',', panelAction: '（波形区）播放头后退一帧', scope: 'waveform' },
  { id: 'waveform.seekFrameNext', bindings: [{ key: '.' }], keysLabel: '.', panelAction: '（波形区）播放头前进一帧', scope: 'waveform' },
  { id: 'waveform.zoomIn', bindings: [{ key: '=' }, { key: '+' }, { key: '=', mod: T }, { key: '+', mod: T }], keysLabel: '+ / ⌘+', panelAction: '（波形区）放大时间轴', scope: 'waveform' },
  { id: 'waveform.zoomOut', bindings: [{ key: '-' }, { key: '-', mod: T }], keysLabel: '- / ⌘-', panelAction: '（波形区）缩小时间轴', scope: 'waveform' },
  { id: 'waveform.lowConfidencePrev', bindings: [{ key: '[' }], keysLabel: '[', panelAction: '（波形区）跳转到上一条低置信度语段', scope: 'waveform' },
  { id: 'waveform.lowConfidenceNext', bindings: [{ key: ']' }], keysLabel: ']', panelAction: '（波形区）跳转到下一条低置信度语段', scope: 'waveform' },
];

export function shortcutBindingKeyCount(b: ShortcutBinding): number {
  return 1 + (b.mod ? 1 : 0) + (b.alt ? 1 : 0) + (b.shift ? 1 : 0);
}

/** Checked once when the table loads: a binding over the limit is a programming error. */
export function assertShortcutTable(defs: readonly EditorShortcutDefinition[]): void {
  const seen = new Set<string>();
  for (const d of defs) {
    if (seen.has(d.id)) throw new Error(`shortcut ${d.id} defined twice`);
    seen.add(d.id);
    for (const b of d.bindings) {
      if (shortcutBindingKeyCount(b) > EDITOR_SHORTCUT_MAX_KEYS) {
        throw new Error(`shortcut ${d.id}: a binding of more than ${EDITOR_SHORTCUT_MAX_KEYS} keys`);
      }
    }
  }
}

assertShortcutTable(EDITOR_SHORTCUT_DEFINITIONS);

const BY_ID = new Map(EDITOR_SHORTCUT_DEFINITIONS.map((d) => [d.id, d]));

export function getEditorShortcutDefinition(id: EditorShortcutId): EditorShortcutDefinition {
  const d = BY_ID.get(id);
  if (!d) throw new Error(`unknown shortcut ${String(id)}`);
  return d;
}

export function isEditorShortcutId(id: string): id is EditorShortcutId {
  return BY_ID.has(id as EditorShortcutId);
}
