// The wizard's five steps, a dot each: green ok, pulsing running, red error, grey skipped.
import type { AsrSetupStep } from '../stores/prepareModelStore';

export function LocalAsrSetupStepList({ steps }: { steps: AsrSetupStep[] }) {
  return (
    <ol className="asr-steps" aria-label="准备步骤">
      {steps.map((s) => (
        <li key={s.id} className={`asr-step asr-step--${s.status}`} data-step={s.id} data-status={s.status}>
          <span className="asr-step__dot" aria-hidden />
          <span className="asr-step__label">{s.label}</span>
          {s.detail ? <span className="asr-step__detail">{s.detail}</span> : null}
        </li>
      ))}
    </ol>
  );
}
