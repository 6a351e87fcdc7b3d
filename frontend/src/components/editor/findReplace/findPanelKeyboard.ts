// The find panel takes the keyboard when it opens: what the user types next
// goes into its find field, never into the transcript row that held the
// caret. A key pressed in the transcript meanwhile does nothing there: its
// character is handed to the find field (kept until the panel has rendered)
// and the focus moves to the field, but only once the panel takes that text:
// a key typed straight into the field before then would land ahead of the
// ones caught earlier and be overwritten by them. The transcript gets the
// keyboard back when the user presses the pointer in it or clicks a result
// (the caret then at that match's end), and whenever the panel closes: at the
// end of the match the panel shows, or, when it shows none, with the caret it
// had when the panel took the keyboard (parked in the editor's state), unless
// the user put it elsewhere meanwhile.
import { FIND_INPUT_ID, FIND_REPLACE_PANEL_ID, REPLACE_INPUT_ID } from '../../../services/editor/segmentFindReplace';
import { dropParkedTranscriptSelection, parkTranscriptSelection } from '../core/parkedSelection';
import { isTranscriptEditorCoreTarget } from '../core/transcriptEditorDom';
import { getTranscriptEditorView } from '../core/transcriptEditorViewRegistry';

/** `replace`: the text typed before the field existed stands for the whole find text. */
type TextSink = (text: string, replace: boolean) => void;

// The keyboard claimed for the find panel (one per page): the keys typed
// before its field could take them, and where they go.
const keyboard: {
  claimed: boolean;
  buffered: string;
  typedSinceClaim: boolean;
  sink: TextSink | null;
} = {
  claimed: false,
  buffered: '',
  typedSinceClaim: false,
  sink: null,
};

const findInput = (): HTMLInputElement | null => document.getElementById(FIND_INPUT_ID) as HTMLInputElement | null;

/** Focuses the find field, dropping the transcript's DOM selection (a web view may keep typing into it otherwise). */
export function focusFindField(input: HTMLInputElement, selectAll: boolean): void {
  if (document.activeElement !== input) {
    const sel = document.getSelection();
    if (sel && sel.rangeCount > 0 && isTranscriptEditorCoreTarget(sel.anchorNode)) sel.removeAllRanges();
    input.focus({ preventScroll: true });
  }
  if (selectAll) input.select();
  else input.setSelectionRange(input.value.length, input.value.length);
}

function deliver(text: string): void {
  if (text === '') return;
  keyboard.typedSinceClaim = true;
  if (keyboard.sink) keyboard.sink(text, false);
  else keyboard.buffered += text;
}

/** Moves the focus to the field once the panel takes caught text (see the top of this file). */
function focusFieldOnceItTakesText(): void {
  const input = findInput();
  if (input && keyboard.sink) focusFindField(input, false);
}

function onKeyDown(e: KeyboardEvent): void {
  if (!keyboard.claimed || e.isComposing || !isTranscriptEditorCoreTarget(e.target)) return;
  // Shortcuts keep their way; a paste or cut that would edit is caught at beforeinput.
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  // An input method starts composing: it composes in the field when the focus gets there first.
  if (e.key === 'Process' || e.keyCode === 229) {
    const input = findInput();
    if (input) focusFindField(input, false);
    return;
  }
  // Keys that only move (arrows, Escape, Tab) act as usual.
  if (e.key.length !== 1 && e.key !== 'Backspace' && e.key !== 'Delete') return;
  e.preventDefault();
  if (e.key.length === 1) deliver(e.key);
  focusFieldOnceItTakesText();
}

function onBeforeInput(e: InputEvent): void {
  if (!keyboard.claimed || !isTranscriptEditorCoreTarget(e.target)) return;
  e.preventDefault();
  deliver(e.data ?? e.dataTransfer?.getData('text/plain') ?? '');
  focusFieldOnceItTakesText();
}

function onPointerDown(e: Event): void {
  if (!keyboard.claimed || !isTranscriptEditorCoreTarget(e.target)) return;
  const view = getTranscriptEditorView();
  if (view) dropParkedTranscriptSelection(view);
  releaseFindPanelKeyboard();
}

const LISTENERS: ReadonlyArray<[string, (e: never) => void]> = [
  ['keydown', onKeyDown],
  ['beforeinput', onBeforeInput],
  ['pointerdown', onPointerDown],
  ['mousedown', onPointerDown],
];

/** Called when the panel opens (or the find shortcut runs with it open). */
export function claimKeyboardForFindPanel(): void {
  keyboard.buffered = '';
  keyboard.typedSinceClaim = false;
  if (keyboard.claimed) return;
  keyboard.claimed = true;
  const view = getTranscriptEditorView();
  if (view) parkTranscriptSelection(view);
  for (const [type, fn] of LISTENERS) window.addEventListener(type, fn as EventListener, true);
}

export function releaseFindPanelKeyboard(): void {
  keyboard.buffered = '';
  if (!keyboard.claimed) return;
  keyboard.claimed = false;
  for (const [type, fn] of LISTENERS) window.removeEventListener(type, fn as EventListener, true);
}

export function isFindPanelKeyboardClaimed(): boolean {
  return keyboard.claimed;
}

/** Whether text was caught for the field since the panel took the keyboard (a seeded text is then no longer selected). */
export function isFindPanelKeyboardTypedInto(): boolean {
  return keyboard.typedSinceClaim;
}

/** Whether the find field may take the focus now (see the top of this file). */
export function findFieldCanTakeFocus(): boolean {
  return !keyboard.claimed || keyboard.sink !== null;
}

/**
 * Where the caught text goes once the panel has rendered; what was kept until
 * then goes first, and the field then takes the keys that follow.
 */
export function setFindPanelTextSink(fn: TextSink | null): void {
  keyboard.sink = fn;
  if (fn && keyboard.buffered !== '') {
    const early = keyboard.buffered;
    keyboard.buffered = '';
    fn(early, true);
  }
  if (keyboard.claimed && keyboard.typedSinceClaim) focusFieldOnceItTakesText();
}

const FOCUSABLE = 'input:not([disabled]), button:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The panel's Tab order: 查找, then 替换为, then the rest of the panel in
 * page order from there on (results, the footer's buttons), wrapping round to
 * the controls before the fields (the close button, the find field's own
 * buttons). Both page engines then agree, whichever controls they let Tab
 * reach by themselves.
 */
export function findPanelTabOrder(panel: Element): HTMLElement[] {
  const all = [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0 || el === document.activeElement);
  const find = all.find((el) => el.id === FIND_INPUT_ID);
  const replace = all.find((el) => el.id === REPLACE_INPUT_ID);
  if (!find || !replace) return all;
  const at = all.indexOf(replace);
  const rest = [...all.slice(at + 1), ...all.slice(0, at)].filter((el) => el !== find);
  return [find, replace, ...rest];
}

/** Tab and Shift+Tab inside the panel follow `findPanelTabOrder`; true when the key was taken. */
export function moveFocusInFindPanel(e: KeyboardEvent): boolean {
  if (e.key !== 'Tab' || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return false;
  const target = e.target instanceof Element ? e.target : null;
  const panel = target?.closest(`[data-panel-id="${FIND_REPLACE_PANEL_ID}"]`);
  if (!panel) return false;
  const order = findPanelTabOrder(panel);
  if (order.length === 0) return false;
  const i = order.indexOf(target as HTMLElement);
  const next = i < 0 ? order[0]! : order[(i + (e.shiftKey ? order.length - 1 : 1)) % order.length]!;
  e.preventDefault();
  next.focus();
  if (next instanceof HTMLInputElement) next.select();
  return true;
}
