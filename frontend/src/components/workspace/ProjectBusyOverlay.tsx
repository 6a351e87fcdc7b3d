// The blocking overlay while the workspace is busy with something other than
// a transcription (which shows its own banners).
import { useEffect, useState } from 'react';
import type { BusyReason } from '../../pages/closeGateDecision';
import { BlockingProgressCard } from '../ui/dialogPieces';
import { DialogOverlay } from '../ui/DialogOverlay';
import { DIALOG_LAYERS } from '../ui/panelGeometry';

const COPY: Partial<Record<BusyReason, { title: string; lead: string; detail?: string }>> = {
  save: { title: '正在保存', lead: '写入本地数据库', detail: '请勿关闭应用' },
  load: { title: '正在加载项目', lead: '读取语段与媒体', detail: '完整识别可能需数分钟' },
  import: { title: '正在导入', lead: '请稍候' },
  delete: { title: '正在删除项目', lead: '请稍候' },
  export: { title: '正在导出内容包', lead: '打包中，请稍候' },
  export_docx: { title: '正在导出 Word', lead: '写入文档' },
  export_polish: { title: '正在导出 Word', lead: '大模型润色并写入文档', detail: '处理可能需要数分钟' },
};

/** Whole seconds since the busy state began, updated every 500 ms; 0 when not busy. */
export function useBusyElapsedSec(busy: boolean, sinceMs: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!busy) return undefined;
    const id = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(id);
  }, [busy]);
  if (!busy || sinceMs === null) return 0;
  return Math.max(0, Math.floor((now - sinceMs) / 1000));
}

export function ProjectBusyOverlay({ reason, elapsedSec }: { reason: BusyReason | null; elapsedSec: number }) {
  const copy = (reason && COPY[reason]) ?? { title: '请稍候', lead: '' };
  return (
    <DialogOverlay layer={DIALOG_LAYERS.overlay} className="busy-overlay">
      <BlockingProgressCard title={copy.title} lead={copy.lead} {...(copy.detail ? { detail: copy.detail } : {})} elapsedSec={elapsedSec} />
    </DialogOverlay>
  );
}
