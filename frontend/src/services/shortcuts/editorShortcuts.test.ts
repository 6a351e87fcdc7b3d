import { describe, expect, it } from 'vitest';
import { EDITOR_SHORTCUT_DEFINITIONS, assertShortcutTable, getEditorShortcutDefinition } from './editorShortcutDefinitions';
import {
  EDITOR_FOOTER_SHORTCUT_HINTS,
  editorShortcutMenuHint,
  formatEditorFooterShortcutHint,
  formatEditorShortcutPanelSections,
} from './editorShortcutHints';
import {
  decideEditorShortcutDispatch,
  detectShortcutPlatform,
  matchEditorShortcut,
  type ShortcutDispatchContext,
  type ShortcutKeyEvent,
} from './editorShortcutMatch';
import { transcriptKeymapBindings } from './editorCommands';

function key(k: string, mods: Partial<ShortcutKeyEvent> = {}): ShortcutKeyEvent {
  return { key: k, code: mods.code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods };
}
const ctrl = (k: string, extra: Partial<ShortcutKeyEvent> = {}) => key(k, { ctrlKey: true, ...extra });

describe('shortcut matching', () => {
  it.each([
    // [what, event, in text, platform, expected]
    ['Ctrl+J', ctrl('j', { code: 'KeyJ' }), true, 'win', 'segment.mergeNext'],
    ['⌘J on mac', key('j', { metaKey: true, code: 'KeyJ' }), false, 'mac', 'segment.mergeNext'],
    ['Ctrl+J by KeyJ on a layout that puts another letter there', ctrl('q', { code: 'KeyJ' }), false, 'win', 'segment.mergeNext'],
    ['Ctrl+J by the produced character on a layout that moves J', ctrl('j', { code: 'KeyC' }), false, 'win', 'segment.mergeNext'],
    ['bare J types', key('j', { code: 'KeyJ' }), true, 'win', null],
    ['Ctrl+Alt+J is not Ctrl+J', ctrl('j', { code: 'KeyJ', altKey: true }), false, 'win', null],
    ['Ctrl+Space in text on win', ctrl(' ', { code: 'Space' }), true, 'win', 'playback.toggle'],
    ['Ctrl+Space outside the text', ctrl(' ', { code: 'Space' }), false, 'win', null],
    ['Space in text types a space', key(' ', { code: 'Space' }), true, 'win', null],
    ['Space outside the text', key(' ', { code: 'Space' }), false, 'win', 'playback.toggle'],
    ['Shift+Space in text on mac', key(' ', { shiftKey: true }), true, 'mac', 'playback.toggle'],
    ['Shift+Space in text on win types', key(' ', { shiftKey: true }), true, 'win', null],
    ['Esc in text on Linux (win bindings) toggles playback', key('Escape'), true, 'win', 'playback.toggle'],
    ['Esc in text on mac has no binding', key('Escape'), true, 'mac', null],
    ['Esc outside the text is the waveform clear', key('Escape'), false, 'win', 'waveform.clearSelection'],
    ['Enter in text: first proof', key('Enter'), true, 'win', 'workflow.firstProofAdvance'],
    ['Enter outside the text', key('Enter'), false, 'win', null],
    ['Shift+Enter in text inserts nothing here', key('Enter', { shiftKey: true }), true, 'win', null],
    ['Ctrl+Enter in text', ctrl('Enter'), true, 'win', 'workflow.confirmAdvance'],
    ['Alt+Enter in text: the correction popover', key('Enter', { altKey: true }), true, 'mac', 'workflow.inlineCorrection'],
    ['Alt+Enter outside the text', key('Enter', { altKey: true }), false, 'win', null],
    ['Ctrl+Shift+Z', ctrl('Z', { shiftKey: true, code: 'KeyZ' }), true, 'win', 'edit.redo'],
    ['Ctrl+C outside the text is the browser copy', ctrl('c', { code: 'KeyC' }), false, 'win', null],
    ['Ctrl+, in a text field', ctrl(',', { code: 'Comma' }), true, 'win', 'workflow.openSettings'],
    ['comma outside the text: frame back', key(','), false, 'win', 'waveform.seekFramePrev'],
    ['Ctrl+Backspace by code', ctrl('Unidentified', { code: 'Backspace' }), true, 'win', 'segment.delete'],
    ['ArrowUp in text is left to the text keys', key('ArrowUp'), true, 'win', null],
    ['Shift+ArrowLeft extends in the waveform', key('ArrowLeft', { shiftKey: true }), false, 'win', 'waveform.selectSegmentPrev'],
  ] as const)('%s', (_what, e, inText, platform, expected) => {
    expect(matchEditorShortcut(e, inText, platform)).toBe(expected);
  });

  it('knows the platform from the navigator text', () => {
    expect(detectShortcutPlatform('MacIntel')).toBe('mac');
    expect(detectShortcutPlatform('iPad')).toBe('mac');
    expect(detectShortcutPlatform('Linux x86_64')).toBe('win');
    expect(detectShortcutPlatform('Win32')).toBe('win');
  });

  it('holds every binding to three keys and refuses a table that does not', () => {
    expect(() => assertShortcutTable(EDITOR_SHORTCUT_DEFINITIONS)).not.toThrow();
    expect(() =>
      assertShortcutTable([{ id: 'edit.undo', bindings: [{ key: 'z', mod: true, alt: true, shift: true }], keysLabel: '', panelAction: '' }]),
    ).toThrow(/more than 3 keys/);
    // The specified 34 and the inline correction's key.
    expect(EDITOR_SHORTCUT_DEFINITIONS).toHaveLength(35);
  });
});

describe('shortcut dispatch', () => {
  const base: ShortcutDispatchContext = {
    inText: true,
    inWaveform: false,
    inOtherEditable: false,
    dialogEscapeOpen: false,
    editorPanelOpen: false,
    hasOpenFile: true,
    busy: false,
    platform: 'win',
  };
  it.each([
    ['Esc in text toggles playback', key('Escape'), {}, { kind: 'execute', id: 'playback.toggle' }],
    ['an Esc that ends a composition is ignored', key('Escape', { isComposing: true }), {}, { kind: 'pass', id: null }],
    ['Esc with a dialog open closes the dialog instead', key('Escape'), { dialogEscapeOpen: true }, { kind: 'pass', id: 'playback.toggle' }],
    ['Esc outside the text with a dialog open', key('Escape'), { inText: false, inWaveform: true, dialogEscapeOpen: true }, { kind: 'pass', id: 'waveform.clearSelection' }],
    ['a held Space is not repeated', key(' ', { repeat: true }), { inText: false }, { kind: 'ignore', id: 'playback.toggle' }],
    ['a held Ctrl+Space is not repeated', ctrl(' ', { repeat: true }), {}, { kind: 'ignore', id: 'playback.toggle' }],
    ['the first Space press plays', key(' '), { inText: false }, { kind: 'execute', id: 'playback.toggle' }],
    ['the find panel suspends Ctrl+J', ctrl('j', { code: 'KeyJ' }), { editorPanelOpen: true }, { kind: 'pass', id: 'segment.mergeNext' }],
    ['the find panel keeps Ctrl+F', ctrl('f', { code: 'KeyF' }), { editorPanelOpen: true }, { kind: 'execute', id: 'workflow.find' }],
    ['Ctrl+, opens the settings while a transcription runs', ctrl(','), { busy: true }, { kind: 'execute', id: 'workflow.openSettings' }],
    ['Ctrl+, without an open file', ctrl(','), { hasOpenFile: false }, { kind: 'execute', id: 'workflow.openSettings' }],
    ['other shortcuts are swallowed while busy', ctrl('s', { code: 'KeyS' }), { busy: true }, { kind: 'ignore', id: 'workflow.save' }],
    ['no file: nothing', ctrl('s', { code: 'KeyS' }), { hasOpenFile: false }, { kind: 'pass', id: 'workflow.save' }],
    ['waveform keys need the waveform', key('['), { inText: false }, { kind: 'pass', id: 'waveform.lowConfidencePrev' }],
    ['waveform keys in the waveform', key('['), { inText: false, inWaveform: true }, { kind: 'execute', id: 'waveform.lowConfidencePrev' }],
    ['Ctrl+L in another text field is left alone', ctrl('l', { code: 'KeyL' }), { inText: false, inOtherEditable: true }, { kind: 'pass', id: 'playback.toggleSegmentLoop' }],
    ['Ctrl+Z in another text field still undoes', ctrl('z', { code: 'KeyZ' }), { inText: false, inOtherEditable: true }, { kind: 'execute', id: 'edit.undo' }],
    ['segment shortcuts act from another field', ctrl('j', { code: 'KeyJ' }), { inText: false, inOtherEditable: true }, { kind: 'execute', id: 'segment.mergeNext' }],
    ['an event already handled', ctrl('j', { code: 'KeyJ', defaultPrevented: true }), {}, { kind: 'pass', id: null }],
  ] as const)('%s', (_what, e, ctx, expected) => {
    expect(decideEditorShortcutDispatch(e, { ...base, ...ctx })).toEqual(expected);
  });
});

describe('shortcut hints', () => {
  it.each([
    ['edit.undo', 'win', 'Ctrl+Z'],
    ['edit.undo', 'mac', '⌘Z'],
    ['edit.redo', 'win', 'Shift+Ctrl+Z'],
    ['edit.redo', 'mac', '⇧⌘Z'],
    ['workflow.openSettings', 'win', 'Ctrl+,'],
    ['workflow.confirmAdvance', 'mac', '⌘↩'],
    ['segment.delete', 'win', 'Ctrl+Backspace'],
    ['segment.delete', 'mac', '⌘⌫'],
    ['playback.toggle', 'win', 'Space'],
    ['waveform.selectSegmentPrev', 'win', '←'],
  ] as const)('%s on %s: %s', (id, platform, hint) => {
    expect(editorShortcutMenuHint(id, platform)).toBe(hint);
  });

  it('shows " / Esc" after "Ctrl+Space" in the settings list and the footer hint', () => {
    const playback = formatEditorShortcutPanelSections().find((s) => s.id === 'playback')!;
    expect(playback.rows[0]!.keys).toBe('Space / ⇧Space（Mac 正文）· Ctrl+Space / Esc（Win 正文）');
    const footer = EDITOR_FOOTER_SHORTCUT_HINTS.map(formatEditorFooterShortcutHint);
    expect(footer).toContain('Space / ⇧Space（Mac 正文）· Ctrl+Space / Esc（Win 正文） · 播放/暂停');
  });

  it('lists the sections of the settings page in order, with the fixed rows first', () => {
    const sections = formatEditorShortcutPanelSections();
    expect(sections.map((s) => s.title)).toEqual(['语段正文', '播放', '编辑与工作流', '波形区（波形区域有焦点时）', '其它']);
    expect(sections[0]!.rows.slice(0, 3).map((r) => r.keys)).toEqual(['↑ / ↓', 'Delete（段界）', '⌘/Ctrl + J']);
    expect(sections[0]!.rows).toHaveLength(2 + 8);
    expect(sections[2]!.rows.map((r) => r.keys)).toContain('⌘/Ctrl + ,');
    expect(sections[3]!.rows).toHaveLength(9);
    expect(sections.flatMap((s) => s.rows)).toHaveLength(5 + 35);
  });

  it('starts the footer with the three fixed hints and skips definitions without a footer text', () => {
    expect(EDITOR_FOOTER_SHORTCUT_HINTS.slice(0, 3).map(formatEditorFooterShortcutHint)).toEqual([
      '停笔约 2s · 自动保存语段',
      '↑ / ↓ · 语段间切换',
      '点击高亮词 · 查看改正建议并替换',
    ]);
    const withFooter = EDITOR_SHORTCUT_DEFINITIONS.filter((d) => d.footerAction).length;
    expect(EDITOR_FOOTER_SHORTCUT_HINTS).toHaveLength(3 + withFooter);
    expect(getEditorShortcutDefinition('edit.undo').footerAction).toBeUndefined();
  });
});

describe('the transcript keymap', () => {
  // Undo and redo reach the editor from the command table alone: each key once, in CodeMirror's notation.
  it.each(['mac', 'win'] as const)('binds undo and redo once each on %s', (platform) => {
    expect(transcriptKeymapBindings(platform)).toEqual([
      { id: 'edit.undo', key: 'Mod-z' },
      { id: 'edit.redo', key: 'Mod-Shift-z' },
      { id: 'edit.redo', key: 'Mod-y' },
    ]);
  });
});
