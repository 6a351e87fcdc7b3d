// The banner of right forms recommended for the glossary.
import { IconRefresh, IconSparkles } from '@tabler/icons-react';
import type { GlossaryMineController } from './useGlossaryMineController';

export function GlossaryMineSection({ mine, disabled, compact }: { mine: GlossaryMineController; disabled: boolean; compact: boolean }) {
  if (mine.rows.length === 0 && !mine.loadError) return null;
  const off = disabled || mine.busy;
  const n = mine.rows.length;
  return (
    <section className="glossary-mine" aria-label="推荐加入术语表">
      <header className="glossary-mine__head">
        <IconSparkles size={16} aria-hidden="true" />
        <span className="glossary-mine__title">{`推荐加入术语表 · ${n} 条来自稳定纠错记忆`}</span>
        <button type="button" className="icon-btn" title="刷新" aria-label="刷新推荐" disabled={off} onClick={() => void mine.refresh()}>
          <IconRefresh size={14} aria-hidden="true" />
        </button>
        {n > 1 ? (
          <span className="glossary-mine__bulk">
            <button type="button" className="btn btn--small" disabled={off} onClick={mine.toggleAll}>
              {`全选（${mine.checked.length}/${n}）`}
            </button>
            <button type="button" className="btn btn--small" disabled={off || mine.checked.length === 0} onClick={mine.dismissChecked}>
              忽略选中
            </button>
            <button type="button" className="btn btn--small btn--primary" disabled={off || mine.checked.length === 0} onClick={() => void mine.adoptChecked()}>
              采纳选中
            </button>
          </span>
        ) : null}
      </header>
      {mine.loadError ? (
        <p className="glossary-error" role="alert">
          {mine.loadError}
        </p>
      ) : null}
      <ul className="glossary-mine__rows">
        {mine.rows.map((r) => {
          const sample = r.sampleBefore.trim();
          return (
            <li key={r.afterText} className="glossary-mine__row">
              {n > 1 ? (
                <input
                  type="checkbox"
                  aria-label={`选择 ${r.afterText}`}
                  checked={mine.checked.includes(r.afterText)}
                  disabled={off}
                  onChange={() => mine.toggleChecked(r.afterText)}
                />
              ) : null}
              <span className="glossary-mine__term">{`「${r.afterText}」`}</span>
              <span className="glossary-mine__meta">{`命中 ${r.hitCount} 次${sample !== '' && sample !== r.afterText ? ` · 例：${sample} → ${r.afterText}` : ''}`}</span>
              <button type="button" className="btn btn--small" disabled={off} onClick={() => mine.dismissOne(r)}>
                忽略
              </button>
              <button type="button" className="btn btn--small btn--primary" disabled={off} onClick={() => void mine.adoptOne(r)}>
                {compact ? '加入' : '加入术语表'}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
