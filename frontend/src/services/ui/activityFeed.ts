// The 20 most recent notices, newest first, kept across restarts in local
// storage. Action callbacks live only in memory; after a restart only the
// stored action kinds still do something.
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import { fillPageSlot, pageSlot, type ActivityNavigation } from '../pageSlots';

export type { ActivityNavigation };

export type ActivityFeedVariant = 'success' | 'warning' | 'error';
export type ActivityFeedKind = 'generic' | 'batch_transcribe' | 'transcribe' | 'export' | 'edit_history';
export type ActivityFeedActionKind = 'open-file' | 'open-project-hub' | 'delivery-mode';

export interface ActivityFeedItem {
  id: string;
  variant: ActivityFeedVariant;
  message: string;
  at: number;
  read: boolean;
  kind?: ActivityFeedKind;
  projectId?: string;
  fileId?: string;
  fileLabel?: string;
  actionLabel?: string;
  actionKind?: ActivityFeedActionKind;
}

export interface PushActivityFeedItemInput {
  variant: ActivityFeedVariant;
  message: string;
  at?: number;
  kind?: ActivityFeedKind;
  projectId?: string;
  fileId?: string;
  fileLabel?: string;
  actionKind?: ActivityFeedActionKind;
  /** The label of an action kind's button when no callback is given. */
  actionLabel?: string;
  action?: { label: string; onClick: () => void };
}

export const ACTIVITY_FEED_STORAGE_KEY = 'velto.activity-feed.v1';
export const ACTIVITY_FEED_CHANGED_EVENT = 'velto:activity-feed-changed';
export const ACTIVITY_INBOX_TOGGLE_EVENT = 'velto:activity-inbox-toggle';
export const ACTIVITY_INBOX_CLOSE_EVENT = 'velto:activity-inbox-close';
export const ACTIVITY_FEED_MAX_ITEMS = 20;

const VARIANTS = new Set<string>(['success', 'warning', 'error']);
const KINDS = new Set<string>(['generic', 'batch_transcribe', 'transcribe', 'export', 'edit_history']);
const ACTION_KINDS = new Set<string>(['open-file', 'open-project-hub', 'delivery-mode']);

// The page's activity feed and its numbering.
const feed: {
  items: ActivityFeedItem[];
  nextId: number;
} = {
  items: [],
  nextId: 1,
};
const callbacks = new Map<string, () => void>();
const listeners = new Set<() => void>();

function optionalText(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

/** Parses the stored value: valid rows only, at most 20; a damaged value gives an empty feed. */
export function parseStoredActivityFeed(raw: string | null): ActivityFeedItem[] {
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: ActivityFeedItem[] = [];
  for (const row of parsed) {
    if (out.length >= ACTIVITY_FEED_MAX_ITEMS) break;
    if (typeof row !== 'object' || row === null) continue;
    const r = row as Record<string, unknown>;
    if (typeof r.id !== 'string' || typeof r.message !== 'string') continue;
    if (typeof r.at !== 'number' || !Number.isFinite(r.at)) continue;
    if (typeof r.variant !== 'string' || !VARIANTS.has(r.variant)) continue;
    const item: ActivityFeedItem = {
      id: r.id,
      variant: r.variant as ActivityFeedVariant,
      message: r.message,
      at: r.at,
      read: r.read === true,
    };
    if (typeof r.kind === 'string' && KINDS.has(r.kind) && r.kind !== 'generic') item.kind = r.kind as ActivityFeedKind;
    const projectId = optionalText(r.projectId);
    if (projectId !== undefined) item.projectId = projectId;
    const fileId = optionalText(r.fileId);
    if (fileId !== undefined) item.fileId = fileId;
    const fileLabel = optionalText(r.fileLabel);
    if (fileLabel !== undefined) item.fileLabel = fileLabel;
    const actionLabel = optionalText(r.actionLabel);
    if (actionLabel !== undefined) item.actionLabel = actionLabel;
    if (typeof r.actionKind === 'string' && ACTION_KINDS.has(r.actionKind)) {
      item.actionKind = r.actionKind as ActivityFeedActionKind;
    }
    out.push(item);
  }
  return out;
}

function serialise(list: readonly ActivityFeedItem[]): string {
  return JSON.stringify(
    list.map((i) => {
      const row: Record<string, unknown> = { id: i.id, variant: i.variant, message: i.message, at: i.at, read: i.read };
      if (i.kind && i.kind !== 'generic') row.kind = i.kind;
      if (i.projectId !== undefined) row.projectId = i.projectId;
      if (i.fileId !== undefined) row.fileId = i.fileId;
      if (i.fileLabel !== undefined) row.fileLabel = i.fileLabel;
      if (i.actionLabel !== undefined) row.actionLabel = i.actionLabel;
      if (i.actionKind !== undefined) row.actionKind = i.actionKind;
      return row;
    }),
  );
}

/** (Re)reads the stored feed; the id counter continues above the highest stored id. */
export function loadActivityFeed(): void {
  feed.items = parseStoredActivityFeed(readStoredString(ACTIVITY_FEED_STORAGE_KEY));
  callbacks.clear();
  let highest = 0;
  for (const i of feed.items) {
    const n = Number(i.id);
    if (Number.isFinite(n) && n > highest) highest = Math.floor(n);
  }
  feed.nextId = highest + 1;
}

function commit(next: ActivityFeedItem[]): void {
  feed.items = next;
  writeStoredString(ACTIVITY_FEED_STORAGE_KEY, serialise(feed.items));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(ACTIVITY_FEED_CHANGED_EVENT));
  for (const l of [...listeners]) l();
}

function dedupeKey(i: { variant: string; message: string; kind?: string; projectId?: string; fileId?: string }): string {
  const kind = i.kind ?? 'generic';
  if (kind === 'generic') return JSON.stringify(['generic', i.variant, i.message]);
  return JSON.stringify([kind, i.projectId ?? '', i.fileId ?? '', i.message]);
}

/** Records a notice; returns its id ("" for an empty message). */
export function pushActivityFeedItem(input: PushActivityFeedItemInput): string {
  const message = input.message.trim();
  if (message === '') return '';
  const id = String(feed.nextId);
  feed.nextId += 1;
  const item: ActivityFeedItem = {
    id,
    variant: input.variant,
    message,
    at: input.at ?? Date.now(),
    read: false,
  };
  if (input.kind && input.kind !== 'generic') item.kind = input.kind;
  if (input.projectId !== undefined) item.projectId = input.projectId;
  if (input.fileId !== undefined) item.fileId = input.fileId;
  if (input.fileLabel !== undefined) item.fileLabel = input.fileLabel;
  const actionLabel = input.action?.label ?? input.actionLabel;
  if (actionLabel !== undefined) item.actionLabel = actionLabel;
  if (input.actionKind !== undefined) item.actionKind = input.actionKind;

  const key = dedupeKey(item);
  const kept: ActivityFeedItem[] = [];
  for (const existing of feed.items) {
    if (dedupeKey(existing) === key) callbacks.delete(existing.id);
    else kept.push(existing);
  }
  const next = [item, ...kept];
  for (const dropped of next.slice(ACTIVITY_FEED_MAX_ITEMS)) callbacks.delete(dropped.id);
  if (input.action) callbacks.set(id, input.action.onClick);
  commit(next.slice(0, ACTIVITY_FEED_MAX_ITEMS));
  return id;
}

export function markActivityFeedRead(): void {
  if (feed.items.every((i) => i.read)) return;
  commit(feed.items.map((i) => (i.read ? i : { ...i, read: true })));
}

export function clearActivityFeedHistory(): void {
  callbacks.clear();
  commit([]);
}

export function getActivityFeedUnreadCount(): number {
  return feed.items.filter((i) => !i.read).length;
}

export function getActivityFeedSnapshot(): readonly ActivityFeedItem[] {
  return feed.items;
}

export function subscribeActivityFeed(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Runs the item's stored callback, if it still has one; true when it ran. */
export function runActivityFeedAction(id: string): boolean {
  const cb = callbacks.get(id);
  if (!cb) return false;
  cb();
  return true;
}

/** The delivery mode's opener, registered by the workspace while it can open it. */
export function registerDeliveryModeAction(action: () => void): () => void {
  return fillPageSlot('deliveryModeAction', action);
}

/** The workspace's navigation, registered while it is mounted; action kinds of toasts use it. */
export function registerActivityNavigation(nav: ActivityNavigation): () => void {
  return fillPageSlot('activityNavigation', nav);
}

export function getRegisteredActivityNavigation(): ActivityNavigation {
  return pageSlot('activityNavigation') ?? {};
}

/** Follows an item's action kind, else its stored callback. */
export async function runActivityFeedItemAction(item: ActivityFeedItem, nav: ActivityNavigation): Promise<void> {
  if (item.actionKind === 'open-file' && item.projectId && item.fileId) {
    if (nav.openWorkspaceFile) {
      await nav.openWorkspaceFile(item.projectId, item.fileId);
      return;
    }
    if (nav.currentProjectId !== item.projectId) await nav.loadProject?.(item.projectId);
    await nav.openFile?.(item.fileId);
    return;
  }
  if (item.actionKind === 'open-project-hub' && item.projectId) {
    await nav.loadProject?.(item.projectId);
    return;
  }
  if (item.actionKind === 'delivery-mode') {
    (nav.openDeliveryMode ?? pageSlot('deliveryModeAction'))?.();
    return;
  }
  runActivityFeedAction(item.id);
}

/** "刚刚", "{n} 分钟前", "{n} 小时前" or "{n} 天前". */
export function formatActivityRelativeTime(at: number, now: number = Date.now()): string {
  const diff = Math.max(0, now - at);
  const minutes = Math.floor(diff / 60_000);
  if (minutes < 1) return '刚刚';
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.floor(hours / 24)} 天前`;
}

export const ACTIVITY_KIND_LABELS: Readonly<Record<ActivityFeedKind, string | null>> = {
  generic: null,
  batch_transcribe: '批量转写',
  transcribe: '转写',
  export: '导出',
  edit_history: '编辑历史',
};

/** The file label, unless blank or already part of the message. */
export function activityContextLabel(item: ActivityFeedItem): string | null {
  const label = item.fileLabel?.trim() ?? '';
  if (label === '' || item.message.includes(label)) return null;
  return label;
}

loadActivityFeed();
