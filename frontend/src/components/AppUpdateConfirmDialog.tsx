// "发现新版本": the update the launch check found, confirmed before the
// download, signature check, install and restart.
import { CompactConfirmDialog } from './ui/CompactConfirmDialog';

export interface AppUpdateConfirmDialogProps {
  open: boolean;
  busy: boolean;
  version: string | null;
  notes: string | null;
  onConfirm: () => void;
  onLater: () => void;
}

export function AppUpdateConfirmDialog(p: AppUpdateConfirmDialogProps) {
  return (
    <CompactConfirmDialog
      id="app-update-confirm-v1"
      open={p.open}
      title="发现新版本"
      defaultWidth={400}
      fallbackHeight={220}
      minWidth={320}
      minHeight={200}
      maxWidth={480}
      busy={p.busy}
      cancelLabel="稍后"
      confirmLabel={p.busy ? '安装中…' : '下载并安装'}
      onConfirm={p.onConfirm}
      onCancel={p.onLater}
      body={
        <>
          <p>
            新版本 <strong>{p.version}</strong> 已发布。确认后将下载更新包、验签并安装，完成后应用会自动重启。
          </p>
          {p.notes ? <div className="app-update__notes">{p.notes}</div> : null}
        </>
      }
    />
  );
}
