// The served mode's file dialogs on the page's side: a command that opens a
// dialog where no native one can show asks the page over the push stream;
// the page answers with the files the user chose in the browser (uploaded to
// the application), a typed folder path, or a cancel. Saved files come back
// as downloads. Only the served transport sends these.
import { listenServedShell, servedPageId, servedPageToken, type Unlisten } from './bridge';

export interface PageDialogFilter {
  name: string;
  extensions: string[];
}

export interface PageDialogRequest {
  id: string;
  kind: 'open' | 'folder';
  title: string;
  filters: PageDialogFilter[];
  multiple: boolean;
  /** The page whose command asked; '' when the command named none (every page may answer). */
  page: string;
}

export interface PageDownloadOffer {
  id: string;
  name: string;
}

export type PageDialogEvent =
  | { kind: 'dialog'; request: PageDialogRequest }
  | { kind: 'done'; id: string }
  | { kind: 'download'; offer: PageDownloadOffer }
  | { kind: 'reconnected' };

/** A dialog message as sent, or null when it is not one. */
export function readPageDialogRequest(raw: unknown): PageDialogRequest | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== 'string' || (r.kind !== 'open' && r.kind !== 'folder')) return null;
  const filters = Array.isArray(r.filters)
    ? r.filters.flatMap((f): PageDialogFilter[] => {
        const x = f as Record<string, unknown>;
        if (typeof x?.name !== 'string' || !Array.isArray(x.extensions)) return [];
        return [{ name: x.name, extensions: x.extensions.filter((e): e is string => typeof e === 'string') }];
      })
    : [];
  return {
    id: r.id,
    kind: r.kind,
    title: typeof r.title === 'string' ? r.title : '',
    filters,
    multiple: r.multiple === true,
    page: typeof r.page === 'string' ? r.page : '',
  };
}

/** Whether this page shows the dialog: its own command's, or one no page asked for. */
export function isPageDialogForPage(request: PageDialogRequest, pageId: string | null): boolean {
  return request.page === '' || request.page === pageId;
}

/** Dialog requests, download offers and reconnects of the push stream. */
export function listenPageDialogs(handler: (e: PageDialogEvent) => void): Unlisten {
  return listenServedShell((m) => {
    if (m.type === 'stream-open') handler({ kind: 'reconnected' });
    else if (m.type === 'download') handler({ kind: 'download', offer: { id: m.id, name: m.name } });
    else if (m.type === 'dialog-done') handler({ kind: 'done', id: m.id });
    else {
      const request = readPageDialogRequest(m.dialog);
      if (request) handler({ kind: 'dialog', request });
    }
  });
}

function headers(extra: Record<string, string> = {}): Record<string, string> {
  const token = servedPageToken();
  const page = servedPageId();
  const out: Record<string, string> = token ? { ...extra, 'X-Velto-Token': token } : { ...extra };
  if (page) out['X-Velto-Page'] = page;
  return out;
}

/**
 * The dialog's own small requests (an answer, a cancel, what the page shows)
 * go without cookies when the page has its token: that gives them
 * connections of their own, so they never queue behind the page's commands.
 */
function dialogCredentials(): RequestCredentials {
  return servedPageToken() ? 'omit' : 'same-origin';
}

async function messageOf(res: Response): Promise<string> {
  try {
    const body = (await res.json()) as { message?: unknown };
    if (typeof body.message === 'string' && body.message.trim() !== '') return body.message;
  } catch {
    // not JSON: the status says it
  }
  return `上传失败（HTTP ${res.status}）。`;
}

/** What a page that (re)connects must show: waiting dialogs and unfetched downloads. */
export async function fetchPendingPageDialogs(): Promise<{ dialogs: PageDialogRequest[]; downloads: PageDownloadOffer[] }> {
  const res = await fetch('/__dialog/pending', { headers: headers(), credentials: dialogCredentials() });
  if (!res.ok) return { dialogs: [], downloads: [] };
  const body = (await res.json()) as { dialogs?: unknown[]; downloads?: unknown[] };
  const dialogs = (body.dialogs ?? []).map(readPageDialogRequest).filter((d): d is PageDialogRequest => d !== null);
  const downloads = (body.downloads ?? []).flatMap((d): PageDownloadOffer[] => {
    const x = d as Record<string, unknown>;
    return typeof x?.id === 'string' && typeof x.name === 'string' ? [{ id: x.id, name: x.name }] : [];
  });
  return { dialogs, downloads };
}

/**
 * Answers a dialog as cancelled. `pageLeft`: this page is going away (it
 * reloads, its tab closes), so the request must outlive it, and the
 * application keeps the dialog waiting only when another page shows it.
 */
export async function cancelPageDialog(id: string, pageLeft = false): Promise<void> {
  await fetch(`/__dialog/${id}/cancel${pageLeft ? '?left=1' : ''}`, {
    method: 'POST',
    headers: headers(),
    credentials: dialogCredentials(),
    keepalive: pageLeft,
  });
}

// This page's report numbering (a late report changes nothing); one count per page.
let shownSeq = 0;

/**
 * Tells the application which dialogs this page shows now: one that no
 * connected page shows ends as cancelled (at once when this page stops
 * showing it). Reports are numbered, so one that arrives late changes nothing.
 */
export async function reportShownPageDialogs(ids: readonly string[]): Promise<void> {
  shownSeq += 1;
  await fetch('/__dialog/shown', {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    credentials: dialogCredentials(),
    body: JSON.stringify({ seq: shownSeq, ids }),
  });
}

/** Answers a folder dialog; rejects with the text to show (the folder does not exist). */
export async function answerPageFolderDialog(id: string, path: string): Promise<void> {
  const res = await fetch(`/__dialog/${id}/folder`, {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    credentials: dialogCredentials(),
    body: JSON.stringify({ path }),
  });
  if (!res.ok) throw new Error(await messageOf(res));
}

export interface UploadProgress {
  loaded: number;
  total: number;
}

/**
 * Bytes per upload request, and requests in flight: one browser connection
 * is slower than the disk. With the page's token the ranges go without
 * cookies, which gives them connections of their own (the browser keeps six
 * per address for each): commands and the push stream never wait behind
 * them. A page with only the cookie shares its six with the push stream and
 * a waiting command.
 */
export const UPLOAD_RANGE_BYTES = 32 * 1024 * 1024;
export const UPLOAD_PARALLEL = 6;
export const UPLOAD_PARALLEL_WITH_COOKIE = 4;

interface UploadRange {
  file: number;
  from: number;
  to: number;
}

/** Each file cut into ranges of at most `rangeBytes` (an empty file is one empty range). */
export function planUploadRanges(sizes: readonly number[], rangeBytes = UPLOAD_RANGE_BYTES): UploadRange[] {
  const out: UploadRange[] = [];
  sizes.forEach((size, file) => {
    if (size === 0) out.push({ file, from: 0, to: 0 });
    for (let from = 0; from < size; from += rangeBytes) out.push({ file, from, to: Math.min(size, from + rangeBytes) });
  });
  return out;
}

function abortError(): DOMException {
  return new DOMException('上传已取消', 'AbortError');
}

/** One range as a raw body; resolves when the application has it. */
async function putRange(url: string, body: Blob, signal: AbortSignal): Promise<void> {
  let res: Response;
  try {
    res = await fetch(url, {
      method: 'PUT',
      headers: headers({ 'Content-Type': 'application/octet-stream' }),
      credentials: dialogCredentials(),
      body,
      signal,
    });
  } catch (err) {
    if (signal.aborted) throw abortError();
    throw new Error('上传中断：与应用的连接已断开。', { cause: err });
  }
  if (!res.ok) throw new Error(await messageOf(res));
  await res.arrayBuffer();
}

async function postJson(url: string, body?: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(url, {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    credentials: dialogCredentials(),
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  if (!res.ok) throw new Error(await messageOf(res));
  return (await res.json()) as Record<string, unknown>;
}

/**
 * Uploads the chosen files into the dialog, which answers the command with
 * them once every byte has arrived. Rejects with the text to show; an
 * aborted upload rejects with an AbortError. The browser streams each range
 * from disk.
 */
export async function uploadPageDialogFiles(
  id: string,
  files: readonly File[],
  onProgress: (p: UploadProgress) => void,
  signal?: AbortSignal,
): Promise<void> {
  const stop = new AbortController();
  const stopAll = () => stop.abort();
  signal?.addEventListener('abort', stopAll, { once: true });
  try {
    const staged = await postJson(`/__dialog/${id}/stage`, { files: files.map((f) => ({ name: f.name, size: f.size })) });
    const generation = Number(staged.generation);
    const ranges = planUploadRanges(files.map((f) => f.size));
    const total = files.reduce((n, f) => n + f.size, 0);
    const loaded = new Array<number>(ranges.length).fill(0);
    const report = () => onProgress({ loaded: loaded.reduce((a, b) => a + b, 0), total });
    let next = 0;
    const worker = async () => {
      while (next < ranges.length) {
        const i = next;
        next += 1;
        const r = ranges[i]!;
        const url = `/__dialog/${id}/range?generation=${generation}&file=${r.file}&offset=${r.from}`;
        await putRange(url, files[r.file]!.slice(r.from, r.to), stop.signal);
        loaded[i] = r.to - r.from;
        report();
      }
    };
    try {
      const parallel = servedPageToken() ? UPLOAD_PARALLEL : UPLOAD_PARALLEL_WITH_COOKIE;
      await Promise.all(Array.from({ length: Math.min(parallel, ranges.length) }, worker));
    } catch (err) {
      stopAll();
      throw err;
    }
    if (signal?.aborted) throw abortError();
    await postJson(`/__dialog/${id}/commit?generation=${generation}`);
  } finally {
    signal?.removeEventListener('abort', stopAll);
  }
}

/** The same-origin address of a saved file (the token rides along for cookie-less pages). */
export function pageDownloadUrl(id: string): string {
  const token = servedPageToken();
  return `/__dialog/${id}/download${token ? `?token=${encodeURIComponent(token)}` : ''}`;
}

/** Lets the browser save the file under the name the command suggested. */
export function startPageDownload(offer: PageDownloadOffer): void {
  const a = document.createElement('a');
  a.href = pageDownloadUrl(offer.id);
  a.download = offer.name;
  a.rel = 'noopener';
  a.click();
}
