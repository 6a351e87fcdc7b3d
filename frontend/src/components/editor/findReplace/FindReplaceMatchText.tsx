// A snippet with its match highlighted (or struck through in the preview).
import type { MatchSnippet } from '../../../services/editor/segmentFindReplace';

export function FindReplaceMatchText({ snippet, mark = 'hit' }: { snippet: MatchSnippet; mark?: 'hit' | 'struck' | 'inserted' }) {
  const { text, hlStart, hlEnd } = snippet;
  return (
    <span className="find-replace__snippet">
      {text.slice(0, hlStart)}
      {hlEnd > hlStart ? <span className={`find-replace__mark find-replace__mark--${mark}`}>{text.slice(hlStart, hlEnd)}</span> : null}
      {text.slice(hlEnd)}
    </span>
  );
}
