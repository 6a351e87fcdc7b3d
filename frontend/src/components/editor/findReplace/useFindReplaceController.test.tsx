import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../../../ipc/types/project';
import { makeSegment } from '../../../testing/rows';
import { resetToastsForTests, toastStore } from '../../../services/ui/toast';
import { editorDialogsStore } from '../../../stores/editorDialogsStore';
import { openFindReplace } from './findReplaceOpen';
import { useFindReplaceController, type FindReplaceControllerApi } from './useFindReplaceController';
import { FIND_INPUT_ID } from '../../../services/editor/segmentFindReplace';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let api!: FindReplaceControllerApi;
let list: SegmentDto[];
const calls = { pushUndo: 0, bulk: 0, saves: [] as unknown[] };
let saveResult = true;

function fakeController() {
  return {
    // Each render hands in a fresh record: the hook reads it while rendering.
    subscribe: () => () => undefined,
    busy: false,
    currentFileId: 'f1',
    segments: list,
    flushSegmentTextDrafts: () => 0,
    getCurrentSegmentsSnapshot: () => list,
    publishTextBulk: (next: SegmentDto[]) => {
      calls.bulk += 1;
      list = next;
    },
    pushUndo: () => void (calls.pushUndo += 1),
    updateSegmentText: (idx: number, text: string) => {
      list = list.map((s, i) => (i === idx ? { ...s, text } : s));
    },
    setSelectedIdx: () => undefined,
    saveSegments: async (o?: unknown) => {
      calls.saves.push(o);
      return saveResult;
    },
  };
}

function Harness() {
  api = useFindReplaceController(fakeController());
  return null;
}

function mount(texts: Array<string | [string, boolean]>) {
  list = texts.map((t, i) => makeSegment({ uid: `u${i}`, idx: i, start_sec: i, end_sec: i + 1, text: typeof t === 'string' ? t : t[0], frozen: typeof t === 'string' ? false : t[1] }));
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<Harness />));
}
const rerender = () => act(() => root!.render(<Harness />));
const panel = () => {
  const s = api.findReplaceDialog;
  if (s.phase !== 'panel') throw new Error(`phase ${s.phase}`);
  return s;
};

beforeEach(() => {
  vi.useFakeTimers();
  resetToastsForTests();
  calls.pushUndo = 0;
  calls.bulk = 0;
  calls.saves = [];
  saveResult = true;
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  editorDialogsStore.setState({ open: null, initialSearch: '' });
  vi.useRealTimers();
});

describe('find and replace controller', () => {
  it('searches 320 ms after the last keystroke; an emptied field clears at once', () => {
    mount(['ab ab', 'xab']);
    act(() => openFindReplace());
    act(() => api.setFindReplaceFindText('a'));
    act(() => vi.advanceTimersByTime(200));
    act(() => api.setFindReplaceFindText('ab'));
    act(() => vi.advanceTimersByTime(319));
    expect(panel()).toMatchObject({ searchPending: true, searchCommitted: false });
    act(() => vi.advanceTimersByTime(1));
    expect(panel()).toMatchObject({ searchPending: false, committedFindQuery: 'ab', matchCount: 3, activeMatchIndex: 0 });
    act(() => api.setFindReplaceFindText(''));
    expect(panel()).toMatchObject({ searchCommitted: false, matchCount: 0, resultItems: [] });
  });

  it('replace and continue goes to the next old occurrence, not into the inserted text, then wraps', () => {
    mount(['ab ab', 'ab']);
    act(() => openFindReplace('ab'));
    act(() => api.setFindReplaceReplaceText('abc'));
    act(() => api.findReplaceReplaceAndNext());
    rerender();
    expect(list.map((s) => s.text)).toEqual(['abc ab', 'ab']);
    // abc holds ab at 0 again; the next old occurrence is at 4.
    expect(panel().resultItems[panel().activeMatchIndex]).toMatchObject({ segmentIdx: 0, charStart: 4 });
    act(() => api.findReplaceReplaceAndNext());
    rerender();
    expect(panel().resultItems[panel().activeMatchIndex]).toMatchObject({ segmentIdx: 1, charStart: 0 });
    act(() => api.findReplaceReplaceAndNext());
    rerender();
    expect(list.map((s) => s.text)).toEqual(['abc abc', 'abc']);
    expect(panel().activeMatchIndex).toBe(0);
  });

  it('replace all is one undo step and one save with its pair; frozen text stays', async () => {
    mount(['aaaa', ['aa', true], 'baa']);
    act(() => openFindReplace('aa'));
    act(() => api.setFindReplaceReplaceText('x'));
    act(() => api.findReplaceRequestReplaceAll());
    const preview = api.findReplaceDialog;
    expect(preview).toMatchObject({ phase: 'replaceAllPreview', matchCount: 3 });
    await act(() => api.findReplaceConfirmReplaceAll());
    expect(list.map((s) => s.text)).toEqual(['xx', 'aa', 'bx']);
    expect(list[1]!.frozen).toBe(true);
    expect(calls).toMatchObject({ pushUndo: 1, bulk: 1 });
    expect(calls.saves).toEqual([{ quiet: true, countHits: true, explicitPairs: [{ beforeText: 'aa', afterText: 'x' }] }]);
    expect(api.findReplaceDialog.phase).toBe('closed');
    expect(toastStore.getState().current?.message).toBe('已替换 3 处并已保存；「aa」只由拉丁字母组成，这类词对不纳入纠错记忆。');
  });

  it('a failed save keeps the panel and warns', async () => {
    saveResult = false;
    mount(['aa']);
    act(() => openFindReplace('aa'));
    act(() => api.findReplaceRequestReplaceAll());
    await act(() => api.findReplaceConfirmReplaceAll());
    expect(api.findReplaceDialog.phase).toBe('panel');
    expect(toastStore.getState().current).toMatchObject({ variant: 'warning', message: '已全部替换，但保存失败，请稍后手动保存以写入纠错记忆' });
  });
});

describe('the panel takes the keyboard', () => {
  /** A stand-in for the transcript: its editable area, with the caret in a row. */
  function fakeTranscript() {
    const editor = document.createElement('div');
    editor.className = 'cm-editor';
    editor.setAttribute('data-transcript-editor-core', '1');
    const content = document.createElement('div');
    content.contentEditable = 'true';
    content.tabIndex = 0;
    editor.appendChild(content);
    document.body.appendChild(editor);
    content.focus();
    return { content, remove: () => editor.remove() };
  }
  const press = (target: Element, key: string) => {
    const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    act(() => void target.dispatchEvent(e));
    return e.defaultPrevented;
  };
  const findField = () => {
    const input = document.createElement('input');
    input.id = FIND_INPUT_ID;
    document.body.appendChild(input);
    return input;
  };

  it('keys typed in the transcript after opening go to the find field, before and after it shows', () => {
    mount(['abc']);
    const t = fakeTranscript();
    try {
      // Ctrl+F: the panel's field is not on the page yet.
      openFindReplace();
      expect(['a', 'b'].map((k) => press(t.content, k))).toEqual([true, true]);
      rerender();
      expect(panel().findText).toBe('ab');
      const input = findField();
      expect(press(t.content, 'c')).toBe(true);
      expect(press(t.content, 'Backspace')).toBe(true);
      expect(panel().findText).toBe('abc');
      expect(document.activeElement).toBe(input);
      // A paste aimed at the transcript lands in the field too.
      const paste = new InputEvent('beforeinput', { inputType: 'insertText', data: 'd', bubbles: true, cancelable: true });
      act(() => void t.content.dispatchEvent(paste));
      expect(paste.defaultPrevented).toBe(true);
      expect(panel().findText).toBe('abcd');
      // Arrow keys still move in the transcript.
      expect(press(t.content, 'ArrowDown')).toBe(false);
      // A press in the transcript hands the keyboard back.
      t.content.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      expect(press(t.content, 'x')).toBe(false);
      input.remove();
    } finally {
      t.remove();
    }
  });

  it('opening puts the panel up within the same event: a key right after it is in the find text, and the field takes the focus', () => {
    mount(['abc']);
    const t = fakeTranscript();
    try {
      openFindReplace();
      // No render in between: the panel is already there to take the key.
      expect(press(t.content, 'a')).toBe(true);
      expect(panel().findText).toBe('a');
      const input = findField();
      expect(press(t.content, 'b')).toBe(true);
      expect(panel().findText).toBe('ab');
      expect(document.activeElement).toBe(input);
      input.remove();
    } finally {
      t.remove();
    }
  });

  it('closing the panel hands the keyboard back', () => {
    mount(['abc']);
    const t = fakeTranscript();
    try {
      act(() => openFindReplace());
      act(() => api.closeFindReplace());
      expect(press(t.content, 'a')).toBe(false);
    } finally {
      t.remove();
    }
  });
});
