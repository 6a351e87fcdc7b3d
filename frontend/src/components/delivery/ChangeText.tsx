// A before → after text with the changed range marked on each side.
import type { ReactNode } from 'react';
import { resolveTextChangeRowDisplay, type GraphemeRange, type TextChangeSide } from '../../services/delivery/textChangeDisplay';

function Side({ s, kind }: { s: TextChangeSide; kind: 'before' | 'after' }) {
  if (s.graphemes.length === 0) return <span className="change-text__empty">（空）</span>;
  const parts: ReactNode[] = [];
  let at = 0;
  s.highlights.forEach((h, i) => {
    if (h.startG > at) parts.push(<span key={`p${i}`}>{s.graphemes.slice(at, h.startG).join('')}</span>);
    parts.push(
      <mark key={`m${i}`} className={`change-text__mark change-text__mark--${kind}`}>
        {s.graphemes.slice(h.startG, h.endG).join('')}
      </mark>,
    );
    at = Math.max(at, h.endG);
  });
  if (at < s.graphemes.length) parts.push(<span key="rest">{s.graphemes.slice(at).join('')}</span>);
  return (
    <>
      {s.cut ? '…' : null}
      {parts}
    </>
  );
}

export function ChangeText(p: {
  beforeText: string;
  afterText: string;
  beforeHighlights: readonly GraphemeRange[];
  afterHighlights: readonly GraphemeRange[];
  focused: boolean;
}) {
  const d = resolveTextChangeRowDisplay(
    { text: p.beforeText, highlights: p.beforeHighlights },
    { text: p.afterText, highlights: p.afterHighlights },
    { focused: p.focused },
  );
  return (
    <span className={`change-text${p.focused ? ' change-text--full' : ''}`}>
      <span className="change-text__before" data-change-before>
        <Side s={d.before} kind="before" />
      </span>
      <span className="change-text__arrow" aria-hidden>
        {' → '}
      </span>
      <span className="change-text__after" data-change-after>
        <Side s={d.after} kind="after" />
      </span>
    </span>
  );
}
