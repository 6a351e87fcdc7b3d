// Texts made from the command table: the compact key hints of menus and
// buttons, the sections of the settings list and the footer's rotating hints.
import type { EditorShortcutId, ShortcutBinding, ShortcutPlatform } from './editorShortcutDefinitions';
import { EDITOR_COMMANDS, getEditorCommand, type EditorCommandId } from './editorCommands';
import { detectShortcutPlatform } from './editorShortcutMatch';

/** The commands that have keys, in the shortcut table's order. */
const SHORTCUTS = EDITOR_COMMANDS.flatMap((c) => (c.shortcut ? [c.shortcut] : []));

function keyDisplay(key: string, platform: ShortcutPlatform): string {
  switch (key) {
    case ' ':
      return 'Space';
    case 'Enter':
      return platform === 'mac' ? '↩' : 'Enter';
    case 'Backspace':
      return platform === 'mac' ? '⌫' : 'Backspace';
    case 'ArrowLeft':
      return '←';
    case 'ArrowRight':
      return '→';
    default:
      return key.length === 1 ? key.toUpperCase() : key;
  }
}

/** macOS: ⇧⌘⌥ then the key, unseparated; elsewhere Shift, Ctrl, Alt and the key joined by "+". */
export function formatShortcutBindingMenuLabel(b: ShortcutBinding, platform: ShortcutPlatform = detectShortcutPlatform()): string {
  const key = keyDisplay(b.key, platform);
  if (platform === 'mac') return `${b.shift ? '⇧' : ''}${b.mod ? '⌘' : ''}${b.alt ? '⌥' : ''}${key}`;
  const parts: string[] = [];
  if (b.shift) parts.push('Shift');
  if (b.mod) parts.push('Ctrl');
  if (b.alt) parts.push('Alt');
  parts.push(key);
  return parts.join('+');
}

/** The first binding for this platform (or for any), else the first one; "" for a command without keys. */
export function editorShortcutMenuHint(id: EditorCommandId, platform: ShortcutPlatform = detectShortcutPlatform()): string {
  const bindings = getEditorCommand(id).bindings;
  const b = bindings.find((x) => !x.platform || x.platform === platform) ?? bindings[0];
  return b ? formatShortcutBindingMenuLabel(b, platform) : '';
}

export interface ShortcutPanelRow {
  keys: string;
  action: string;
}

export type ShortcutPanelSectionId = 'transcript' | 'playback' | 'workflow' | 'waveform' | 'other';

export interface ShortcutPanelSection {
  id: ShortcutPanelSectionId;
  title: string;
  rows: ShortcutPanelRow[];
}

function rowsOf(filter: (id: EditorShortcutId, scope: string | undefined) => boolean): ShortcutPanelRow[] {
  return SHORTCUTS.filter((d) => filter(d.id, d.scope)).map((d) => ({ keys: d.keysLabel, action: d.panelAction }));
}

export function formatEditorShortcutPanelSections(): ShortcutPanelSection[] {
  return [
    {
      id: 'transcript',
      title: '语段正文',
      rows: [
        { keys: '↑ / ↓', action: '切换到上一条 / 下一条语段（不 seek、不改播放；⇧+方向键仍用于扩选文字）' },
        { keys: 'Delete（段界）', action: '行尾 Delete 与下一条合并' },
        ...rowsOf((id) => id.startsWith('segment.')),
      ],
    },
    { id: 'playback', title: '播放', rows: rowsOf((id) => id.startsWith('playback.')) },
    { id: 'workflow', title: '编辑与工作流', rows: rowsOf((id, scope) => scope !== 'waveform' && (id.startsWith('edit.') || id.startsWith('workflow.'))) },
    { id: 'waveform', title: '波形区（波形区域有焦点时）', rows: rowsOf((_id, scope) => scope === 'waveform') },
    {
      id: 'other',
      title: '其它',
      rows: [
        { keys: 'Esc', action: '关闭最上层的浮动面板或确认对话框（处理中时不关闭）' },
        { keys: '停笔约 2s', action: '自动保存语段（仅落库，不计入纠错记忆）' },
        { keys: '点击高亮词', action: '查看改正建议并一键替换' },
      ],
    },
  ];
}

export interface EditorFooterShortcutHint {
  keys: string;
  action: string;
}

export const EDITOR_FOOTER_SHORTCUT_HINT_ROTATION_MS = 8_000;

/** Three fixed hints, then one per definition that has a footer text. */
export function editorShortcutFooterHints(): EditorFooterShortcutHint[] {
  return [
    { keys: '停笔约 2s', action: '自动保存语段' },
    { keys: '↑ / ↓', action: '语段间切换' },
    { keys: '点击高亮词', action: '查看改正建议并替换' },
    ...SHORTCUTS.filter((d) => d.footerAction).map((d) => ({ keys: d.keysLabel, action: d.footerAction! })),
  ];
}

export const EDITOR_FOOTER_SHORTCUT_HINTS: readonly EditorFooterShortcutHint[] = editorShortcutFooterHints();

export function formatEditorFooterShortcutHint(h: EditorFooterShortcutHint): string {
  return `${h.keys} · ${h.action}`;
}

/** The shortcuts page's note. */
export const EDITOR_SHORTCUTS_PANEL_NOTE =
  '打开转写文件后生效。浮动面板与确认对话框可按 Esc 关闭（处理中除外）。自动保存只落库正文；手改进「纠错记忆」请用定稿（⌘/Ctrl+Enter）或查找替换「全部替换」。每条组合最多 3 键（含修饰键）。播放/暂停：正文外 Space；正文内 macOS ⇧Space、Windows Ctrl+Space（裸 Space 仍输入空格）。语段正文 Tab 仅跳段；Enter 一校并跳下一段；⌘/Ctrl+Enter 定稿并跳下一段。';
