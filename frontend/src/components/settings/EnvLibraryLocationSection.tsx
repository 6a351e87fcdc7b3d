// "内容库位置": where imported audio and its waveform cache live, with the
// move to another folder.
import { CompactConfirmDialog } from '../ui/CompactConfirmDialog';
import { EnvPrefGroupShell } from './EnvControls';
import { useLibraryLocationController } from './useLibraryLocationController';

export const MEDIA_BASE_RELOCATE_DIALOG_ID = 'media-base-relocate';

export function EnvLibraryLocationSection() {
  const c = useLibraryLocationController();
  const unreachable = c.info?.unavailable === true;
  const count = c.pending?.summary.fileCount ?? 0;
  return (
    <EnvPrefGroupShell title="内容库位置" description="新导入音频的存放目录。" className="env-library-location">
      <p className="env-path-line">
        <span className="env-path-line__path" data-media-base-path>
          {c.info ? c.info.mediaBaseDir : '加载中…'}
        </span>
        {c.info && !c.info.isCustom ? <span className="env-path-line__tag">默认</span> : null}
      </p>
      {unreachable ? (
        <p className="env-page__error" role="alert">
          目录不可达（可能已被删除、移动或所在磁盘未挂载）。可点击「恢复默认」或「选择…」重新连接。
        </p>
      ) : null}
      <div className="env-page__actions">
        <button type="button" className="btn btn--small" disabled={c.busy} onClick={() => void c.pick()}>
          选择…
        </button>
        {c.info?.isCustom ? (
          <button type="button" className="btn btn--small" disabled={c.busy} onClick={() => void c.restoreDefault()}>
            恢复默认
          </button>
        ) : null}
      </div>
      {c.error && !c.pending ? (
        <p className="env-page__error" role="alert">
          {c.error}
        </p>
      ) : null}
      <CompactConfirmDialog
        id={MEDIA_BASE_RELOCATE_DIALOG_ID}
        open={c.pending !== null}
        title={unreachable ? '重新连接媒体库' : '搬迁媒体库'}
        layer={120}
        defaultWidth={420}
        fallbackHeight={220}
        busy={c.busy}
        confirmLabel={unreachable ? (c.busy ? '正在连接…' : '重新连接') : c.busy ? '正在搬迁…' : '搬迁'}
        onConfirm={() => void c.confirm()}
        onCancel={c.cancel}
        body={
          <>
            <p className="dialog-line">
              {unreachable
                ? `旧目录不可达，无法搬迁 ${count} 个音频文件。将尝试在新位置按原有结构重新连接已存在的文件：`
                : `将把 ${count} 个音频文件（及波形缓存）搬到：`}
            </p>
            <p className="dialog-line env-path-line__path">{c.pending?.path ?? '应用数据目录（默认）'}</p>
            <p className="dialog-note">
              {unreachable
                ? '未在新位置找到的文件仍会显示为缺失，可稍后手动补齐或重新导入。项目与数据库仍在本机。'
                : '搬迁时会停止当前音频播放。若目标在网盘，请设为「始终保留在此设备」。目录将含波形缓存。项目与数据库仍在本机。'}
            </p>
            {c.error ? (
              <p className="dialog-note dialog-note--warn" role="alert">
                {c.error}
              </p>
            ) : null}
          </>
        }
      />
    </EnvPrefGroupShell>
  );
}
