// The settings page "本机 ASR": the engine's state with repair actions, the
// one-click preparation, the model card and the maintenance blocks.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { LocalAsrController } from '../contracts/asr';
import { exportAsrDiagnosticBundle } from './asrDiagnosticsExport';
import { useStore } from 'zustand';
import { ASR_BASE_URL, isBundledAsrTarget, isReleaseBuild } from '../../../config/env';
import type { AsrEnvPresentation, AsrEnvStatusRow } from '../services/asrEnvPresentation';
import { envStatusToneClass } from '../../../services/ui/envStatusTokens';
import { afterNextPaint } from '../../../utils/afterNextPaint';
import { EnvPrefGroupShell } from '../../../components/settings/EnvControls';
import { EnvLocalAsrModelCard } from './EnvLocalAsrModelCard';
import { EnvAsrCudaRecommendBanner } from './EnvAsrCudaRecommendBanner';
import { LocalAsrCacheSection } from './LocalAsrCacheSection';
import { LocalAsrSetupWizard, useSetupWizardToasts } from './LocalAsrSetupWizard';

export interface EnvLocalAsrPanelProps {
  asr: LocalAsrController;
  /** The presentation as the workspace shows it (stable during a run). */
  presentation: AsrEnvPresentation;
  busy: boolean;
  onOpenDataFolder: () => void;
}

// A closed block keeps its body in the page: a message that lands in it while
// it is closed (the wizard moves here once the model is ready) is still there,
// and the browser's find sees it. The body of a block that starts closed is
// made just after the page's first paint, so that it does not hold the page up.
function Collapsible({
  title,
  children,
  open,
  onToggle,
  anchor,
}: {
  title: string;
  children: ReactNode;
  open?: boolean;
  onToggle?: (open: boolean) => void;
  /** Where the page's links scroll to; on the block itself, as an empty element would add a gap in the group. */
  anchor?: string;
}) {
  const [bodyMade, setBodyMade] = useState(open === true);
  useEffect(() => (bodyMade ? undefined : afterNextPaint(() => setBodyMade(true))), [bodyMade]);
  return (
    <details
      className="asr-collapsible"
      open={open}
      data-asr-anchor={anchor}
      onToggle={(e) => {
        if (e.currentTarget.open) setBodyMade(true);
        onToggle?.(e.currentTarget.open);
      }}
    >
      <summary className="asr-collapsible__summary">{title}</summary>
      <div className="asr-collapsible__body">{bodyMade || open ? children : null}</div>
    </details>
  );
}

function rowAction(row: AsrEnvStatusRow, p: AsrEnvPresentation): { label: string; target: 'recover' | 'setup' | 'model' | 'maintenance' } | null {
  if (row.ok && !row.warn) return null;
  if (p.sidecarIdleSleeping && ['env', 'ffmpeg', 'runtime', 'transcribe'].includes(row.id)) return { label: '恢复侧车', target: 'recover' };
  if (row.id === 'env') return p.health === 'error' ? { label: '打开安装向导', target: 'setup' } : { label: '查看维护', target: 'maintenance' };
  if (row.id === 'ffmpeg') return { label: '打开安装向导', target: 'setup' };
  if (row.id === 'runtime' || row.id === 'transcribe') {
    if (p.health === 'error') return { label: '打开安装向导', target: 'setup' };
    return { label: '前往模型', target: 'model' };
  }
  return null;
}

export function EnvLocalAsrPanel({ asr, presentation: p, busy, onOpenDataFolder }: EnvLocalAsrPanelProps) {
  const h = useStore(asr.health);
  const packAbsent = useStore(asr.prepare, (s) => s.bundledPackAbsent);
  const packTarget = isBundledAsrTarget(ASR_BASE_URL) && !packAbsent;
  const rootRef = useRef<HTMLDivElement | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const installOutput = useStore(asr.prepare, (s) => s.funasrInstallMessage);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  useSetupWizardToasts(asr);
  useEffect(() => asr.openSettingsPage(), [asr]);

  const allOk = p.statusRows.every((r) => r.ok && !r.warn);
  const ready = p.statusRows.filter((r) => r.ok).length;
  const retryLabel = p.sidecarIdleSleeping || p.tone === 'error' ? '重试检测' : '刷新状态';
  const refresh = async () => {
    setRefreshing(true);
    try {
      if (p.sidecarIdleSleeping) await asr.recoverIdleAsrSidecar();
      else await asr.refreshAsrHealth({ touchUi: true });
    } finally {
      setRefreshing(false);
    }
  };
  const scrollTo = (anchor: string) => rootRef.current?.querySelector(`[data-asr-anchor="${anchor}"]`)?.scrollIntoView?.({ block: 'start' });
  const act = (target: 'recover' | 'setup' | 'model' | 'maintenance') => {
    if (target === 'recover') void asr.recoverIdleAsrSidecar();
    else scrollTo(target);
  };
  const healthError = p.health === 'error' || p.sidecarIdleSleeping;
  const showManualInstall = () => {
    setAdvancedOpen(true);
    requestAnimationFrame(() => scrollTo('advanced'));
  };
  const wizard = (compact: boolean, embedded: boolean) => (
    <LocalAsrSetupWizard
      asr={asr}
      busy={busy}
      compact={compact}
      embedded={embedded}
      onOpenDataFolder={onOpenDataFolder}
      onExportDiagnostics={() => void exportAsrDiagnosticBundle()}
      onShowManualInstall={showManualInstall}
    />
  );
  const rows = (
    <ul className="asr-status__rows">
      {p.statusRows.map((r) => {
        const action = rowAction(r, p);
        return (
          <li key={r.id} className="asr-status__row" data-row={r.id} data-ok={r.ok ? '1' : '0'}>
            <span className={envStatusToneClass('status-dot', r.ok && !r.warn ? 'ok' : r.warn ? 'warn' : 'error')} aria-hidden />
            <span className="asr-status__label">{r.label}</span>
            <span className="asr-status__text">{r.text}</span>
            {action ? (
              <button type="button" className="link-button" onClick={() => act(action.target)}>
                {action.label}
              </button>
            ) : null}
          </li>
        );
      })}
    </ul>
  );

  return (
    <div className="env-local-asr" ref={rootRef} data-env-section-anchor="local-asr">
      <EnvPrefGroupShell title="本机 ASR 状态">
        <div className="asr-status">
          <div className="asr-status__head">
            <span className={envStatusToneClass('status-dot', busy && p.tone !== 'ok' ? 'warn' : p.tone)} aria-hidden />
            <span className="asr-status__title" data-asr-banner-title>
              {p.bannerTitle}
            </span>
            <button type="button" className="btn btn--small" disabled={refreshing || h.health === 'checking'} onClick={() => void refresh()}>
              {refreshing || h.health === 'checking' ? '检测中…' : retryLabel}
            </button>
          </div>
          <p className="asr-status__detail">{p.bannerDetail}</p>
          {allOk ? <Collapsible title={`环境明细 · ${ready}/${p.statusRows.length} 就绪`}>{rows}</Collapsible> : rows}
        </div>
      </EnvPrefGroupShell>
      <EnvAsrCudaRecommendBanner cuda={asr.cuda} onRestartSidecar={() => void asr.retryBundledAsrSidecar()} />
      {!p.chipOk ? (
        <div data-asr-anchor="setup">
          <EnvPrefGroupShell title={healthError ? '安装向导' : '一键准备'}>{wizard(p.health === 'error', true)}</EnvPrefGroupShell>
        </div>
      ) : null}
      <div data-asr-anchor="model">
        <EnvLocalAsrModelCard asr={asr} presentation={p} busy={busy} packTarget={packTarget} />
      </div>
      {p.ffmpegWarning ? <p className="env-page__error">{p.ffmpegWarning}</p> : null}
      <div data-asr-anchor="maintenance">
        <EnvPrefGroupShell title="环境与维护">
          {p.health !== 'error' && p.chipOk ? (
            <Collapsible title="安装向导">{wizard(false, false)}</Collapsible>
          ) : null}
          <Collapsible title="高级诊断" anchor="advanced" open={advancedOpen} onToggle={setAdvancedOpen}>
            {p.health === 'error' ? (
              <div className="asr-advanced">
                <p className="env-page__note">连接状态：{ASR_BASE_URL}</p>
                {isBundledAsrTarget(ASR_BASE_URL) && h.launchReport && ((h.launchReport.attempted && !h.launchReport.success) || h.launchReport.detail) ? (
                  <>
                    {h.launchReport.detail ? <p className="env-page__error">{h.launchReport.detail}</p> : null}
                    <button type="button" className="btn btn--small" onClick={() => void asr.retryBundledAsrSidecar()}>
                      重试内置侧车
                    </button>
                  </>
                ) : null}
                {p.cachePathMismatchDetail ? <p className="env-page__note">路径告警：{p.cachePathMismatchDetail}</p> : null}
              </div>
            ) : (
              <div className="asr-advanced">
                <p className="env-page__note">模型目录</p>
                <p className="env-page__note" data-companion-models-root>
                  侧车 {h.caps?.velto_models_root?.trim() || '（未绑定）'}
                </p>
                <p className="env-page__note">桌面缓存 {asr.cache.getState().asrModelCacheInfo?.models_root ?? '未读取'}</p>
                <div className="env-page__actions">
                  <button type="button" className="btn btn--small" onClick={() => void asr.retryBundledAsrSidecar()}>
                    重试内置侧车
                  </button>
                </div>
              </div>
            )}
            <div className="asr-advanced">
              <p className="env-page__note">手动调试：仅在开发环境（未随应用启动侧车）时需要手动命令；正式安装由应用管理侧车。</p>
              <div className="env-page__actions">
                <button type="button" className="btn btn--small" onClick={() => void asr.copyFunasrManualCommands()}>
                  复制手动命令
                </button>
                {!isReleaseBuild() ? (
                  <button type="button" className="btn btn--small" disabled={busy} onClick={() => void asr.installFunasrDepsInteractive()}>
                    运行侧车安装脚本
                  </button>
                ) : null}
              </div>
              {installOutput ? <pre className="asr-advanced__output">{installOutput}</pre> : null}
            </div>
          </Collapsible>
          <Collapsible title="缓存管理">
            <LocalAsrCacheSection asr={asr} busy={busy} packTarget={packTarget} onOpenDataFolder={onOpenDataFolder} />
          </Collapsible>
        </EnvPrefGroupShell>
      </div>
    </div>
  );
}
