// The local / online choice of a transcription run.
export interface TranscribeSourceSwitchProps {
  source: 'local' | 'online';
  onlineReady: boolean;
  disabled?: boolean;
  compact?: boolean;
  onSelectLocal: () => void;
  onSelectOnline: () => void;
}

export function TranscribeSourceSwitch(p: TranscribeSourceSwitchProps) {
  return (
    <div className={`source-switch${p.compact ? ' source-switch--compact' : ''}`} role="radiogroup" aria-label="转写来源">
      <button
        type="button"
        role="radio"
        aria-checked={p.source === 'local'}
        className={`source-switch__option${p.source === 'local' ? ' source-switch__option--active' : ''}`}
        disabled={p.disabled}
        onClick={p.onSelectLocal}
      >
        本机 ASR
      </button>
      <button
        type="button"
        role="radio"
        aria-checked={p.source === 'online'}
        className={`source-switch__option${p.source === 'online' ? ' source-switch__option--active' : ''}`}
        disabled={p.disabled}
        title={p.onlineReady ? undefined : '在线 STT 尚未就绪'}
        onClick={p.onSelectOnline}
      >
        在线 STT
      </button>
    </div>
  );
}
