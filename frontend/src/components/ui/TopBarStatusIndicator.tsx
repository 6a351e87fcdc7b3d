// A readiness chip of the top bar (FFmpeg, ASR, language model): a dot in
// the chip's tone beside its label; a button when it can be clicked.
import { envStatusToneClass, type EnvStatusTone } from '../../services/ui/envStatusTokens';

export interface TopBarStatusIndicatorProps {
  label: string;
  tone: EnvStatusTone;
  title?: string;
  onClick?: () => void;
  disabled?: boolean;
}

export function TopBarStatusIndicator(p: TopBarStatusIndicatorProps) {
  const content = (
    <>
      <span className={envStatusToneClass('status-dot', p.tone)} aria-hidden="true" />
      <span className="status-chip__label">{p.label}</span>
    </>
  );
  if (p.onClick) {
    const name = p.title ?? p.label;
    return (
      <button
        type="button"
        className={envStatusToneClass('status-chip', p.tone)}
        title={name}
        aria-label={name}
        disabled={p.disabled}
        onClick={p.onClick}
      >
        {content}
      </button>
    );
  }
  return (
    <span className={envStatusToneClass('status-chip', p.tone)} title={p.title}>
      {content}
    </span>
  );
}
