// The top bar's readiness chips: the local engine (and FFmpeg when it is
// missing); with an online source the online chip first.
import { TopBarStatusIndicator } from '../../../components/ui/TopBarStatusIndicator';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { resolveEffectiveTranscribeSource } from '../services/transcribeSource';
import { useAsrPresentation, useOnlineSttPresentation, useTranscribeRun } from './transcribeViewHooks';

export function TranscribeTopStatusChips({ controller: c, hideOk }: { controller: ProjectControllerApi; hideOk?: boolean }) {
  const p = useAsrPresentation(c);
  const online = useOnlineSttPresentation();
  const run = useTranscribeRun(c);
  const onlineSource = resolveEffectiveTranscribeSource(run.onlineTranscribeReady) === 'online';
  const context = onlineSource ? ' · 当前转写走在线 STT，本机 ASR 供参考' : '';
  const chips = [];
  if (onlineSource && !(hideOk && online.chipOk)) {
    chips.push(
      <TopBarStatusIndicator
        key="online"
        label={online.chipLabel}
        tone={online.tone}
        title={`${online.chipTitle} · 打开在线 STT 配置`}
        onClick={() => c.openSettings('online-stt')}
      />,
    );
  }
  if (!(hideOk && p.chipOk)) {
    chips.push(
      <TopBarStatusIndicator key="asr" label={p.chipLabel} tone={p.tone} title={`${p.chipTitle}${context} · 打开本机 ASR 配置`} onClick={() => c.openSettings('local-asr')} />,
    );
  }
  if (p.envOk && !p.ffmpegOk) {
    chips.push(<TopBarStatusIndicator key="ffmpeg" label="FFmpeg" tone="error" title={p.ffmpegChipTitle} onClick={() => c.openSettings('local-asr')} />);
  }
  if (chips.length === 0) return null;
  return (
    <div className="status-chips" role="group" aria-label="转写环境">
      {chips}
    </div>
  );
}

/** The welcome page's environment banner of the effective source. */
export function TranscribeEnvBanners({ controller: c }: { controller: ProjectControllerApi }) {
  const p = useAsrPresentation(c);
  const online = useOnlineSttPresentation();
  const run = useTranscribeRun(c);
  const source = resolveEffectiveTranscribeSource(run.onlineTranscribeReady);
  if (source === 'local' && p.health === 'error') {
    // A companion asleep after its idle time is no failure: the banner takes the chip's tone.
    const asleep = p.sidecarIdleSleeping;
    return (
      <div className={`env-banner env-banner--${asleep ? 'warn' : 'error'}`} role={asleep ? 'status' : 'alert'}>
        <div className="env-banner__text">
          <div className="env-banner__title">{p.errorBannerMessage || '无法连接本机 ASR，请检查服务是否在运行。'}</div>
          {p.errorDetail ? <div className="env-banner__detail">{p.errorDetail}</div> : null}
        </div>
        <button type="button" className="btn btn--small" onClick={() => c.openSettings('local-asr')}>
          打开环境 → 本机 ASR
        </button>
      </div>
    );
  }
  if (source === 'online' && online.tone !== 'ok' && online.tone !== 'idle') {
    return (
      <div className={`env-banner env-banner--${online.tone}`} role="status">
        <div className="env-banner__text">
          <div className="env-banner__title">{online.bannerTitle}</div>
          <div className="env-banner__detail">{online.bannerDetail}</div>
        </div>
        <button type="button" className="btn btn--small" onClick={() => c.openSettings('online-stt')}>
          打开环境 → 在线 STT
        </button>
      </div>
    );
  }
  return null;
}
