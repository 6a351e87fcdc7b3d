// A file's segments by stage: a thin track split into draft, first proof and
// finalized, and a short label.
import type { FileSummary } from '../../ipc/types/project';
import { CspLayout } from '../CspLayout';
import { fileStageCounts, stageMeterLabel, stageMeterLegend } from './projectFileDisplay';

export function HubFileStageMeter({ file }: { file: FileSummary; variant?: 'ledger' }) {
  const c = fileStageCounts(file);
  if (c.total === 0) {
    return <span className="stage-meter stage-meter--empty">{stageMeterLabel(c, file.file_type)}</span>;
  }
  const legend = stageMeterLegend(c);
  const parts = [
    { key: 'draft', n: c.draft },
    { key: 'first-proof', n: c.firstProof },
    { key: 'finalized', n: c.finalized },
  ].filter((p) => p.n > 0);
  return (
    <span className="stage-meter" title={legend} aria-label={legend} role="img">
      <span className="stage-meter__track" aria-hidden="true">
        {parts.map((p) => (
          <CspLayout as="span" key={p.key} className={`stage-meter__part stage-meter__part--${p.key}`} layout={{ flexGrow: p.n }} />
        ))}
      </span>
      <span className="stage-meter__label">{stageMeterLabel(c, file.file_type)}</span>
    </span>
  );
}
