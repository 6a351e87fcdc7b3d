// The term-bias lines: nothing without lines, else "术语偏置" and one line each.
export function TranscribeVocabularyPreflightLines({ lines, centred }: { lines: readonly string[]; centred?: boolean }) {
  if (lines.length === 0) return null;
  return (
    <div className={`vocab-preflight${centred ? ' vocab-preflight--centred' : ''}`}>
      <div className="vocab-preflight__title">术语偏置</div>
      {lines.map((l) => (
        <p key={l} className="vocab-preflight__line">
          {l}
        </p>
      ))}
    </div>
  );
}
