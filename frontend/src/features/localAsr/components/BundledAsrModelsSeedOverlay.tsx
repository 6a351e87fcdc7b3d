// The full-window layer of the seeding gate: the progress, or the error with
// "重试". Nothing while idle or ready.
import type { BundledSeedGateState } from '../services/bundledAsrModelsSeedGate';
import { BrandMark } from '../../../components/BrandMark';
import { CspProgressFill } from '../../../components/CspLayout';

export function BundledAsrModelsSeedOverlay({ gate, onRetry }: { gate: BundledSeedGateState; onRetry: () => void }) {
  if (gate.kind === 'idle' || gate.kind === 'ready') return null;
  const error = gate.kind === 'error';
  const text = gate.kind === 'checking' ? '正在准备内置语音模型…' : gate.message;
  const percent = gate.kind === 'seeding' ? gate.percent : 0;
  return (
    <div
      className={`seed-gate${gate.kind === 'checking' ? ' seed-gate--checking' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label="正在准备内置语音模型"
      aria-busy={error ? undefined : true}
      data-seed-gate={gate.kind}
    >
      <div className="seed-gate__card">
        <BrandMark size={40} />
        <p className={error ? 'seed-gate__text seed-gate__text--error' : 'seed-gate__text'} role={error ? 'alert' : 'status'}>
          {text}
        </p>
        {error ? (
          <button type="button" className="btn btn--primary" onClick={onRetry}>
            重试
          </button>
        ) : (
          <CspProgressFill percent={percent} className="seed-gate__bar" label="内置语音模型准备进度" />
        )}
      </div>
    </div>
  );
}
