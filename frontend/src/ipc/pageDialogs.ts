// The served mode's file dialogs on the page's side: a command that opens a
// dialog where no native one can show asks the page over the push stream;
// the page answers with the files the user chose in the browser (uploaded to
// the application), a typed folder path, or a cancel. Saved files come back
// as downloads. Only the served transport sends these.
import { listenServedShell, servedPageToken, type Unlisten } from './bridge';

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
  return { id: r.id, kind: r.kind, title: typeof r.title === 'string' ? r.title : '', filters, multiple: r.multiple === true };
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
  return token ? { ...extra, 'X-Velto-Token': token } : extra;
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
  const res = await fetch('/__dialog/pending', { headers: headers(), credentials: 'same-origin' });
  if (!res.ok) return { dialogs: [], downloads: [] };
  const body = (await res.json()) as { dialogs?: unknown[]; downloads?: unknown[] };
  const dialogs = (body.dialogs ?? []).map(readPageDialogRequest).filter((d): d is PageDialogRequest => d !== null);
  const downloads = (body.downloads ?? []).flatMap((d): PageDownloadOffer[] => {
    const x = d as Record<string, unknown>;
    return typeof x?.id === 'string' && typeof x.name === 'string' ? [{ id: x.id, name: x.name }] : [];
  });
  return { dialogs, downloads };
}

export async function cancelPageDialog(id: string): Promise<void> {
  await fetch(`/__dialog/${id}/cancel`, { method: 'POST', headers: headers(), credentials: 'same-origin' });
}

/** Answers a folder dialog; rejects with the text to show (the folder does not exist). */
export async function answerPageFolderDialog(id: string, path: string): Promise<void> {
  const res = await fetch(`/__dialog/${id}/folder`, {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    credentials: 'same-origin',
    body: JSON.stringify({ path }),
  });
  if (!res.ok) throw new Error(await messageOf(res));
}

export interface UploadProgress {
  loaded: number;
  total: number;
}

/**
 * Uploads the chosen files into the dialog, which answers the command with
 * them. Rejects with the text to show; an aborted upload rejects with an
 * AbortError. The browser streams each file from disk.
 */
export function uploadPageDialogFiles(
  id: string,
  files: readonly File[],
  onProgress: (p: UploadProgress) => void,
  signal?: AbortSignal,
): Promise<void> {
  return new Promise((resolve, reject) => {
    const form = new FormData();
    for (const f of files) form.append('file', f, f.name);
    const xhr = new XMLHttpRequest();
    xhr.open('POST', `/__dialog/${id}/files`);
    xhr.withCredentials = true;
    for (const [k, v] of Object.entries(headers())) xhr.setRequestHeader(k, v);
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable) onProgress({ loaded: e.loaded, total: e.total });
    };
    xhr.onload = () => {
      if (xhr.status === 200) {
        resolve();
        return;
      }
      let message = `上传失败（HTTP ${xhr.status}）。`;
      try {
        const body = JSON.parse(xhr.responseText) as { message?: unknown };
        if (typeof body.message === 'string' && body.message.trim() !== '') message = body.message;
      } catch {
        // keep the status text
      }
      reject(new Error(message));
    };
    xhr.onerror = () => reject(new Error('上传中断：与应用的连接已断开。'));
    xhr.onabort = () => reject(new DOMException('上传已取消', 'AbortError'));
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(form);
  });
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
