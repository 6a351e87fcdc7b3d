// Notices worth finding later: recorded in the activity feed and, unless
// told otherwise, shown as a toast of the same variant.
import {
  getActivityFeedSnapshot,
  getRegisteredActivityNavigation,
  pushActivityFeedItem,
  runActivityFeedItemAction,
  type ActivityFeedKind,
  type ActivityFeedVariant,
  type PushActivityFeedItemInput,
} from './activityFeed';
import { showToast } from './toast';
import { sleep } from '../../utils/sleep';

export interface PushActivityInput extends PushActivityFeedItemInput {
  showToast?: boolean;
}

/** Records a feed item (kind "generic" unless given) and shows the same notice as a toast. */
export function pushActivity(input: PushActivityInput): string {
  const { showToast: withToast = true, kind = 'generic', ...rest } = input;
  const id = pushActivityFeedItem({ ...rest, kind });
  if (withToast) {
    let action = rest.action;
    if (!action && rest.actionKind && rest.actionLabel && id !== '') {
      // The toast's button follows the item's action kind, as the inbox would.
      action = {
        label: rest.actionLabel,
        onClick: () => {
          const item = getActivityFeedSnapshot().find((i) => i.id === id);
          if (item) void runActivityFeedItemAction(item, getRegisteredActivityNavigation());
        },
      };
    }
    showToast(rest.variant, rest.message, { skipFeedMirror: true, ...(action ? { action } : {}) });
  }
  return id;
}

export interface FileRef {
  projectId?: string;
  fileId?: string;
  fileLabel?: string;
}

type FileFields = Pick<PushActivityFeedItemInput, 'actionKind' | 'actionLabel' | 'projectId' | 'fileId' | 'fileLabel'>;

function fileFields(ref: FileRef, label: string): FileFields {
  const out: FileFields = {};
  if (ref.projectId !== undefined) out.projectId = ref.projectId;
  if (ref.fileId !== undefined) out.fileId = ref.fileId;
  if (ref.fileLabel !== undefined) out.fileLabel = ref.fileLabel;
  if (ref.projectId && ref.fileId) {
    out.actionKind = 'open-file';
    out.actionLabel = label;
  }
  return out;
}

export function pushExportFailureActivity(formatLabel: string, error: string, ref: FileRef = {}): string {
  return pushActivity({
    variant: 'error',
    kind: 'export',
    message: `${formatLabel}导出失败：${error.trim()}`,
    ...fileFields(ref, '打开文件'),
  });
}

export function pushTranscribeOutcomeActivity(
  variant: Extract<ActivityFeedVariant, 'success' | 'warning'>,
  message: string,
  extra: Omit<PushActivityInput, 'variant' | 'message' | 'kind'> = {},
): string {
  return pushActivity({ ...extra, variant, message, kind: 'transcribe' });
}

export function pushEditHistoryRestoreActivity(ref: FileRef, message = '已恢复到所选历史版本'): string {
  return pushActivity({ variant: 'success', kind: 'edit_history', message, ...fileFields(ref, '查看文件') });
}

/** A transcript replaced a recording's segments; the edit history holds the old ones. */
export function pushTranscriptReplacedActivity(ref: FileRef, message: string): string {
  return pushActivity({ variant: 'warning', kind: 'edit_history', message, ...fileFields(ref, '查看文件') });
}

export interface BatchFailedFile extends FileRef {
  detail?: string;
}

/** At most `max` failed files, the first one ending on top; stopped files are left out. */
export function pushBatchTranscribeFailedFileActivities(files: readonly BatchFailedFile[], max = 5): void {
  const recorded = files.filter((f) => f.detail !== '已停止').slice(0, max);
  for (const f of [...recorded].reverse()) {
    const detail = f.detail?.trim() ?? '';
    pushActivity({
      variant: 'error',
      kind: 'batch_transcribe',
      message: detail === '' ? '批量转写失败' : `批量转写失败：${detail}`,
      showToast: false,
      ...fileFields(f, '打开文件'),
    });
  }
}

export interface BatchSummary {
  stopped: boolean;
  done: number;
  skipped: number;
  failed: number;
  projectId?: string;
  openHub?: () => void;
}

export function pushBatchTranscribeSummaryActivity(s: BatchSummary): string {
  const head = s.stopped ? '批量转写已停止：' : '批量转写完成：';
  const kind: ActivityFeedKind = 'batch_transcribe';
  return pushActivity({
    variant: s.stopped || s.failed > 0 ? 'warning' : 'success',
    kind,
    message: `${head}${s.done} 成功，${s.skipped} 跳过，${s.failed} 失败`,
    ...(s.projectId !== undefined ? { projectId: s.projectId } : {}),
    ...(s.openHub
      ? { actionKind: 'open-project-hub' as const, action: { label: '查看项目文件', onClick: s.openHub } }
      : {}),
  });
}

/** Waits until at least `minMs` have passed since `startMs`, so a busy state stays visible. */
export async function waitMinVisibleBusy(startMs: number, minMs = 400): Promise<void> {
  const left = startMs + minMs - Date.now();
  if (left > 0) await sleep(left);
}
