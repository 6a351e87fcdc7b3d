// "缓存管理": what the model cache and the project caches take, and their
// clean-up (the model cache after a confirmation).
import { useState } from 'react';
import { useStore } from 'zustand';
import { isShellRuntime } from '../../../config/env';
import { formatCacheBytes } from '../../../utils/formatCacheBytes';
import type { LocalAsrController } from '../contracts/asr';
import { CompactFloatingDialog } from '../../../components/ui/CompactFloatingDialog';
import { DIALOG_LAYERS } from '../../../components/ui/panelGeometry';

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div className="asr-cache__row">
      <span className="asr-cache__label">{label}</span>
      <span className="asr-cache__value">{value}</span>
    </div>
  );
}

export function LocalAsrCacheSection({ asr, busy, packTarget, onOpenDataFolder }: { asr: LocalAsrController; busy: boolean; packTarget: boolean; onOpenDataFolder: () => void }) {
  const cache = useStore(asr.cache);
  const preparing = useStore(asr.prepare, (s) => s.prepareModelBusy || s.prepareModelCancelling);
  const [confirm, setConfirm] = useState(false);
  const m = cache.asrModelCacheInfo;
  const w = cache.waveformPeaksCacheInfo;
  const shell = isShellRuntime();
  const clearDisabled = !shell || busy || cache.asrModelCacheBusy || preparing;
  const manifest = !m ? '未读取' : m.manifest_path ? (m.manifest_exists ? '已配置，文件存在' : '已配置，但文件不存在') : '未配置';
  const size = formatCacheBytes(m?.total_bytes ?? 0);
  return (
    <div className="asr-cache">
      <p className="env-page__note">查看模型缓存与项目音频/波形缓存占用；删除项目或文件后会自动清理对应副本。</p>
      <h4 className="asr-cache__title">模型缓存</h4>
      <Row label="缓存目录" value={m?.models_root ?? '未读取'} />
      <Row label="当前占用" value={m ? size : '未读取'} />
      <Row label="权重子目录" value={m?.modelscope_cache ?? '未读取'} />
      <Row label="HuggingFace" value={m?.huggingface_cache ?? '未读取'} />
      <Row label="清单校验" value={manifest} />
      {m?.manifest_path ? <p className="env-page__note">manifest 路径：{m.manifest_path}</p> : null}
      {m?.manifest_path && !m.manifest_exists ? (
        <p className="env-page__error">请在该路径创建校验清单 JSON 文件（内容可以是空列表），然后点「刷新缓存信息」。</p>
      ) : null}
      <p className="env-page__note">
        {/* Only an installation that ships the model pack copies it. */}
        {packTarget ? '占用仅统计应用数据目录下的 models/（Release 默认从安装包复制 Paraformer，无需联网下载）。' : '占用仅统计应用数据目录下的 models/。'}
        若 ASR 在终端单独启动且未设置 VELTO_MODELS_ROOT，权重可能在其他路径，此处清理不会生效。
      </p>
      <p className="env-page__note">manifest 状态读取自桌面应用进程的 VELTO_MODEL_VERIFY_MANIFEST（相对路径相对上方「缓存目录」解析）。</p>
      <h4 className="asr-cache__title">项目缓存</h4>
      <Row label="项目缓存目录" value={w?.projects_root ?? '未读取'} />
      <Row label="项目缓存总占用" value={w ? formatCacheBytes(w.total_bytes) : '未读取'} />
      <Row
        label="可清理旧缓存"
        value={w ? `${formatCacheBytes(w.orphan_bytes)} · ${w.orphan_file_sets} 组波形 · ${w.orphan_project_dirs} 个孤立项目` : '未读取'}
      />
      <p className="env-page__note">包含项目内复制的音频与预计算波形（projects/*/peaks）。删除项目/文件时会自动清理；此处仅补清数据库已不存在但仍留在磁盘上的副本。</p>
      {cache.asrCacheMessage ? <p className="asr-cache__message" role="status">{cache.asrCacheMessage}</p> : null}
      <div className="env-page__actions">
        <button type="button" className="btn btn--small" disabled={cache.asrModelCacheBusy} onClick={() => void asr.refreshAsrModelCacheInfo()}>
          {cache.asrModelCacheBusy ? '处理中…' : '刷新缓存信息'}
        </button>
        <button type="button" className="btn btn--small" disabled={clearDisabled} onClick={() => void asr.clearOrphanWaveformPeaksCache()}>
          {cache.asrModelCacheBusy ? '清理中…' : '清除项目旧缓存'}
        </button>
        <button type="button" className="btn btn--small btn--danger" disabled={clearDisabled} onClick={() => setConfirm(true)}>
          {cache.asrModelCacheBusy ? '清理中…' : '清除模型缓存'}
        </button>
        <button type="button" className="btn btn--small" onClick={onOpenDataFolder}>
          打开数据目录
        </button>
      </div>
      {confirm ? (
        <CompactFloatingDialog
          id="clear-asr-model-cache-v4"
          title="清除模型缓存"
          open
          role="alertdialog"
          layer={DIALOG_LAYERS.gate}
          defaultWidth={360}
          fallbackHeight={232}
          minWidth={280}
          minHeight={200}
          maxWidth={420}
          onClose={() => setConfirm(false)}
          canClose={() => !cache.asrModelCacheBusy}
          footer={
            <>
              <button type="button" className="btn" disabled={cache.asrModelCacheBusy} onClick={() => setConfirm(false)}>
                取消
              </button>
              <button
                type="button"
                className="btn btn--danger"
                disabled={cache.asrModelCacheBusy}
                onClick={() => {
                  void asr.clearAsrModelCache().finally(() => setConfirm(false));
                }}
              >
                {cache.asrModelCacheBusy ? '清理中…' : '确认清除'}
              </button>
            </>
          }
        >
          <div className="dialog-body">
            <p className="dialog-line">
              将删除应用数据目录中的 FunASR / ModelScope 模型缓存，不会删除数据库或项目文件。
              {packTarget ? ' 清除后重启应用会重新从安装包复制内置 Paraformer。' : ''}
            </p>
            <p className="dialog-note">
              {(m?.total_bytes ?? 0) > 0
                ? packTarget
                  ? `当前缓存约 ${size}。清除后下次启动会从安装包重新复制内置模型。`
                  : `当前缓存约 ${size}。清除后需重新「一键准备」。`
                : packTarget
                  ? '当前未检测到已复制的模型；清除后下次启动会从安装包重新复制。'
                  : '当前未检测到已下载的模型权重；将仅整理应用数据目录下的 models/ 结构。'}
            </p>
          </div>
        </CompactFloatingDialog>
      ) : null}
    </div>
  );
}
