// The inline correction popover: beside an underlined wrong form, its right
// forms (the stable rule's first, each with its hits), 「全部替换」 for the
// file and 「忽略」. It takes the focus when it opens (↑/↓ move, Enter
// chooses); Escape or a press outside closes it, and the caret gets the
// focus back. Scrolling the transcript so that the word moves closes it too;
// other scrolling (the waveform following the selection) does not.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { useControllerState } from '../../hooks/useControllerState';
import { CspLayout } from '../CspLayout';
import { useDialogEscapeClose } from '../ui/dialogEscapeStack';
import { readViewport } from '../ui/panelGeometry';
import { inlineCorrectionPopoverPosition } from '../../services/editor/inlineCorrection';
import { TRANSCRIPT_EDITOR_CORE_SELECTOR } from './core/transcriptEditorDom';
import { inlineCorrectionStartNow } from './core/inlineCorrectionMarks';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';

/** How far the word may seem to shift (rounding of its position) and still count as where it was. */
const WORD_MOVE_SLOP_PX = 2;

export function InlineCorrectionPopoverHost({ controller: c }: { controller: ProjectControllerApi }) {
  const popover = useControllerState(c, (x) => x.editorCorrectPopover);
  const suggestions = useControllerState(c, (x) => x.editorCorrectPopoverSuggestions);
  const busy = useControllerState(c, (x) => x.busy);
  const ref = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 240, height: 160 });
  const open = popover !== null;
  const popoverRef = useRef(popover);
  popoverRef.current = popover;

  useDialogEscapeClose(open, () => c.closeEditorCorrectPopover());

  useLayoutEffect(() => {
    const el = ref.current;
    if (!open || !el) return;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && (r.width !== size.width || r.height !== size.height)) setSize({ width: r.width, height: r.height });
    el.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus({ preventScroll: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [popover]);

  // A press anywhere else closes it; the press itself goes on (a click in the text places the caret).
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      c.closeEditorCorrectPopover({ focusCaret: false });
    };
    // The word moves away under it when the transcript scrolls (its own
    // scroller or one holding it); the waveform following the selection that
    // the click made does not move it. WebKit also reports a scroll of the
    // transcript that leaves every row where it was (the focus the click
    // gives it): only a word that really moved closes the popover.
    const onScroll = (e: Event) => {
      const editor = document.querySelector(TRANSCRIPT_EDITOR_CORE_SELECTOR);
      const t = e.target;
      const movesWord = t === document || (t instanceof Node && editor !== null && (t.contains(editor) || editor.contains(t)));
      if (!movesWord) return;
      const at = popoverRef.current;
      const view = getTranscriptEditorView();
      const now = at && view ? inlineCorrectionStartNow(view, at) : null;
      if (at && now && Math.abs(now.left - at.anchor.left) <= WORD_MOVE_SLOP_PX && Math.abs(now.top - at.anchor.top) <= WORD_MOVE_SLOP_PX) return;
      c.closeEditorCorrectPopover({ focusCaret: false });
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [open, c]);

  if (!popover) return null;
  const pos = inlineCorrectionPopoverPosition(popover.anchor, size, readViewport());
  const lead = suggestions[0];

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = buttons[(i + (e.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length];
    e.preventDefault();
    next?.focus();
  };

  return createPortal(
    <CspLayout
      as="div"
      className="inline-correction"
      layout={{ left: pos.left, top: pos.top }}
      role="dialog"
      aria-label={`改正建议：${popover.wrong}`}
      data-inline-correction=""
      onKeyDown={onKeyDown}
    >
      <PopoverRef target={ref} />
      <p className="inline-correction__title">
        改正建议 <span className="inline-correction__wrong">「{popover.wrong}」</span>
      </p>
      <ul className="inline-correction__list">
        {suggestions.map((s) => (
          <li key={s.right}>
            <button
              type="button"
              className="inline-correction__choice"
              disabled={busy}
              data-right={s.right}
              title={`把「${popover.wrong}」改为「${s.right}」并保存`}
              onClick={() => void c.applyEditorInlineCorrection(s.right)}
            >
              <span className="inline-correction__right">{s.right}</span>
              <span className="inline-correction__meta">
                {s.statusLabel} · 命中 {s.hitCount} 次
              </span>
            </button>
          </li>
        ))}
      </ul>
      <div className="inline-correction__actions">
        <button
          type="button"
          className="btn btn--small"
          disabled={busy || !lead}
          title={lead ? `把本文件中的「${popover.wrong}」全部改为「${lead.right}」并保存` : undefined}
          onClick={() => lead && void c.replaceAllEditorCorrection(lead.right)}
        >
          全部替换
        </button>
        <button type="button" className="btn btn--small" title={`本文件不再标出「${popover.wrong}」`} onClick={() => c.ignoreEditorCorrection()}>
          忽略
        </button>
      </div>
    </CspLayout>,
    document.body,
  );
}

function PopoverRef({ target }: { target: { current: HTMLDivElement | null } }) {
  const ref = useRef<HTMLSpanElement | null>(null);
  useLayoutEffect(() => {
    target.current = (ref.current?.parentElement as HTMLDivElement | null) ?? null;
  }, [target]);
  return <span ref={ref} hidden />;
}
