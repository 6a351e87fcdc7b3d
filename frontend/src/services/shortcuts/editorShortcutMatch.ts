// Matching a key press against the shortcut table, and the dispatcher's
// decision whether a matched shortcut may act where the focus is. Pure: the
// caller reads the page (focus, open panels) and hands the facts in.
import {
  EDITOR_SHORTCUT_DEFINITIONS,
  getEditorShortcutDefinition,
  type EditorShortcutDefinition,
  type EditorShortcutId,
  type ShortcutBinding,
  type ShortcutPlatform,
} from './editorShortcutDefinitions';

/** The fields of a keyboard event the matcher reads. */
export interface ShortcutKeyEvent {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  defaultPrevented?: boolean;
}

/** "mac" on Apple platforms, else "win" (Windows and Linux share bindings). */
export function detectShortcutPlatform(platformText?: string): ShortcutPlatform {
  const text = platformText ?? (typeof navigator === 'undefined' ? '' : navigator.platform ?? '');
  return /Mac|iPod|iPhone|iPad/.test(text) ? 'mac' : 'win';
}

export function normalizeShortcutKey(e: Pick<ShortcutKeyEvent, 'key' | 'code'>): string {
  if (e.key === ' ' || e.key === 'Spacebar' || e.code === 'Space') return ' ';
  if (e.key === 'Backspace' || e.code === 'Backspace') return 'Backspace';
  if (e.key.length === 1) return e.key.toLowerCase();
  return e.key;
}

function placeAllows(def: EditorShortcutDefinition, b: ShortcutBinding, inText: boolean): boolean {
  if (b.textareaOnly) return inText;
  if (!inText) return true;
  return b.allowInTextarea ?? def.allowInTextarea ?? false;
}

function keyMatches(b: ShortcutBinding, key: string, code: string | undefined): boolean {
  if (key.toLowerCase() === b.key.toLowerCase()) return true;
  // A letter shortcut with a modifier also matches by the physical key, so
  // other layouts and Option-produced characters still reach it.
  const hasModifier = b.mod === true || b.alt === true || b.shift === true;
  return hasModifier && /^[a-z]$/.test(b.key) && code === `Key${b.key.toUpperCase()}`;
}

function modifiersMatch(b: ShortcutBinding, e: ShortcutKeyEvent): boolean {
  const modHeld = e.ctrlKey || e.metaKey;
  if ((b.mod === true) !== modHeld) return false;
  if ((b.alt === true) !== e.altKey) return false;
  if ((b.shift === true) !== e.shiftKey) return false;
  if (b.mod && b.alt) return (e.metaKey && !e.ctrlKey) || (e.ctrlKey && !e.metaKey);
  return true;
}

export function bindingMatches(def: EditorShortcutDefinition, b: ShortcutBinding, e: ShortcutKeyEvent, inText: boolean, platform: ShortcutPlatform): boolean {
  if (b.platform && b.platform !== platform) return false;
  if (!placeAllows(def, b, inText)) return false;
  if (!keyMatches(b, normalizeShortcutKey(e), e.code)) return false;
  return modifiersMatch(b, e);
}

/** The first definition with a matching binding, in table order. */
export function matchEditorShortcut(e: ShortcutKeyEvent, inText = false, platform: ShortcutPlatform = detectShortcutPlatform()): EditorShortcutId | null {
  for (const def of EDITOR_SHORTCUT_DEFINITIONS) {
    for (const b of def.bindings) {
      if (bindingMatches(def, b, e, inText, platform)) return def.id;
    }
  }
  return null;
}

/** The welcome surfaces' matcher: a key typed in a text field counts as typed in the text. */
export function matchWorkflowShortcut(e: ShortcutKeyEvent, typingInField: boolean): EditorShortcutId | null {
  return matchEditorShortcut(e, typingInField);
}

/** What the page tells the dispatcher about the key press. */
export interface ShortcutDispatchContext {
  /** The target lies inside the transcript editor. */
  inText: boolean;
  /** The target or the focused element lies in the waveform (and not in the transcript). */
  inWaveform: boolean;
  /** The target is another editable field (text input, text area, select, editable element) outside the transcript. */
  inOtherEditable: boolean;
  /** A dialog that closes on Escape is open. */
  dialogEscapeOpen: boolean;
  /** The find panel or the correction-rules panel is open. */
  editorPanelOpen: boolean;
  hasOpenFile: boolean;
  busy: boolean;
  platform?: ShortcutPlatform;
}

export type ShortcutDispatchDecision =
  /** Nothing matched or the shortcut may not act here: the key goes through. */
  | { kind: 'pass'; id: EditorShortcutId | null }
  /** Swallowed without acting (a held key, a composition, work running). */
  | { kind: 'ignore'; id: EditorShortcutId | null }
  /** Prevent the default, stop the event and execute. */
  | { kind: 'execute'; id: EditorShortcutId };

const REPEAT_IGNORED: ReadonlySet<EditorShortcutId> = new Set(['playback.toggle', 'playback.toggleSegmentLoop']);
const ALWAYS_AVAILABLE: ReadonlySet<EditorShortcutId> = new Set(['workflow.openSettings', 'workflow.openActivityInbox']);
const IN_FIELD_ALLOWED: ReadonlySet<EditorShortcutId> = new Set([
  'edit.undo',
  'edit.redo',
  'workflow.save',
  'workflow.confirmAdvance',
  'workflow.advanceSegment',
  'workflow.find',
  'workflow.openSettings',
  'workflow.openActivityInbox',
  'workflow.closeFile',
  'workflow.segmentAnnotation',
  'workflow.addCorrectionMemory',
]);

/** The editor dispatcher's rules, in order, for one key press. */
export function decideEditorShortcutDispatch(e: ShortcutKeyEvent, ctx: ShortcutDispatchContext): ShortcutDispatchDecision {
  if (e.defaultPrevented || e.isComposing) return { kind: 'pass', id: null };
  const id = matchEditorShortcut(e, ctx.inText, ctx.platform ?? detectShortcutPlatform());
  if (!id) return { kind: 'pass', id: null };
  if (e.repeat && REPEAT_IGNORED.has(id)) return { kind: 'ignore', id };
  // With a dialog open Escape belongs to it (also the second play/pause key).
  if (normalizeShortcutKey(e) === 'Escape' && ctx.dialogEscapeOpen) return { kind: 'pass', id };
  if (ctx.editorPanelOpen && id !== 'workflow.find' && !ALWAYS_AVAILABLE.has(id)) return { kind: 'pass', id };
  const def = getEditorShortcutDefinition(id);
  if (def.scope === 'waveform' && !ctx.inWaveform) return { kind: 'pass', id };
  if (def.requiresOpenFile !== false && !ctx.hasOpenFile) return { kind: 'pass', id };
  if (ctx.busy && !ALWAYS_AVAILABLE.has(id)) return { kind: 'ignore', id };
  if (ctx.inOtherEditable && !ctx.inText && !IN_FIELD_ALLOWED.has(id) && !id.startsWith('segment.')) return { kind: 'pass', id };
  return { kind: 'execute', id };
}
