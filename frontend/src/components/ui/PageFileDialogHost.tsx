// The served mode's file dialogs: when a command asks for files and no
// native dialog can open, the browser's own file choice opens (at once when
// the click that started the command still counts as the user's, else from
// this dialog's button) and the chosen files are uploaded with progress.
// Saved files arrive as downloads. A page shows its own commands' dialogs
// (and those no page asked for) and tells the application which it shows,
// so a dialog that no page shows any more, because it was closed here, the
// page reloaded or went away, ends as cancelled. Mounted once; renders
// nothing elsewhere.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { currentShellTransport } from '../../config/env';
import { servedPageId } from '../../ipc/bridge';
import {
  answerPageFolderDialog,
  cancelPageDialog,
  fetchPendingPageDialogs,
  isPageDialogForPage,
  listenPageDialogs,
  reportShownPageDialogs,
  startPageDownload,
  uploadPageDialogFiles,
  type PageDialogRequest,
} from '../../ipc/pageDialogs';
import { acceptForFilters, filterHint, pageDialogTitle, refuseChosenFiles, uploadProgressText } from '../../services/ui/pageFileDialogRules';
import {
  enqueuePageDialog,
  finishPageDialog,
  keepOnlyPageDialogs,
  pageFileDialogStore,
  shownPageDialogIds,
  setPageDialogChoosing,
  setPageDialogFailed,
  setPageDialogProgress,
  setPageDialogUploading,
} from '../../stores/pageFileDialogStore';
import { CspProgressFill } from '../CspLayout';
import { CompactFloatingDialog } from './CompactFloatingDialog';
import { DIALOG_LAYERS } from './panelGeometry';

/** Listens for dialogs and downloads; a reconnecting page picks up what is still waiting. */
function usePageDialogFeed(): void {
  useEffect(() => {
    const offered = new Set<string>();
    const offer = (o: { id: string; name: string }) => {
      if (offered.has(o.id)) return;
      offered.add(o.id);
      startPageDownload(o);
    };
    const mine = (r: PageDialogRequest) => isPageDialogForPage(r, servedPageId());
    const report = () => void reportShownPageDialogs(shownPageDialogIds()).catch(() => {});
    const resync = async () => {
      try {
        const pending = await fetchPendingPageDialogs();
        const waiting = pending.dialogs.filter(mine);
        keepOnlyPageDialogs(new Set(waiting.map((d) => d.id)));
        waiting.forEach(enqueuePageDialog);
        pending.downloads.forEach(offer);
      } catch {
        // the next reconnect tries again
      }
      // A stream that (re)connects says again what this page shows.
      report();
    };
    const stop = listenPageDialogs((e) => {
      if (e.kind === 'dialog') {
        if (mine(e.request)) enqueuePageDialog(e.request);
      } else if (e.kind === 'done') finishPageDialog(e.id);
      else if (e.kind === 'download') offer(e.offer);
      else void resync();
    });
    // Every dialog that comes or goes is reported: one closed here in any
    // way ends at once, whatever the way.
    const stopReports = pageFileDialogStore.subscribe((s, prev) => {
      if (s.queue !== prev.queue) report();
    });
    // A page that goes away cancels what it showed; commands would otherwise
    // wait on a choice no one can make (the application keeps a dialog that
    // another page still shows).
    const leave = () => {
      for (const request of pageFileDialogStore.getState().queue) void cancelPageDialog(request.id, true);
    };
    window.addEventListener('pagehide', leave);
    void resync();
    return () => {
      window.removeEventListener('pagehide', leave);
      stopReports();
      stop();
    };
  }, []);
}

function hasUserActivation(): boolean {
  const ua = (navigator as Navigator & { userActivation?: { isActive: boolean } }).userActivation;
  return ua?.isActive === true;
}

function OpenDialog({ request }: { request: PageDialogRequest }) {
  const phase = useStore(pageFileDialogStore, (s) => s.phase);
  const error = useStore(pageFileDialogStore, (s) => s.error);
  const loaded = useStore(pageFileDialogStore, (s) => s.loaded);
  const total = useStore(pageFileDialogStore, (s) => s.total);
  const inputRef = useRef<HTMLInputElement>(null);
  const abortRef = useRef<AbortController | null>(null);
  const hint = filterHint(request.filters);

  const cancel = () => {
    abortRef.current?.abort();
    finishPageDialog(request.id);
    void cancelPageDialog(request.id).catch(() => {});
  };

  const upload = async (files: File[]) => {
    const refused = refuseChosenFiles(files, request.multiple);
    if (refused) {
      setPageDialogChoosing(refused);
      return;
    }
    const abort = new AbortController();
    abortRef.current = abort;
    setPageDialogUploading(files.reduce((n, f) => n + f.size, 0));
    try {
      await uploadPageDialogFiles(request.id, files, (p) => setPageDialogProgress(p.loaded, p.total), abort.signal);
      finishPageDialog(request.id);
    } catch (err) {
      if (err instanceof DOMException && err.name === 'AbortError') return;
      setPageDialogFailed(err instanceof Error ? err.message : String(err));
    } finally {
      abortRef.current = null;
    }
  };

  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const onChange = () => {
      const files = [...(input.files ?? [])];
      input.value = '';
      if (files.length === 0) cancel();
      else void upload(files);
    };
    const onCancel = () => cancel();
    input.addEventListener('change', onChange);
    input.addEventListener('cancel', onCancel);
    // The click that started the command may still open the browser's choice.
    if (hasUserActivation()) input.click();
    return () => {
      input.removeEventListener('change', onChange);
      input.removeEventListener('cancel', onCancel);
    };
    // One dialog per mount (keyed by its id): the handlers never change.
  }, []);

  const uploading = phase === 'uploading';
  return (
    <CompactFloatingDialog
      id="page-file-dialog"
      open
      title={pageDialogTitle(request)}
      role="dialog"
      layer={DIALOG_LAYERS.gate}
      onClose={cancel}
      footer={
        <>
          <button type="button" className="btn" onClick={cancel}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={uploading} onClick={() => inputRef.current?.click()}>
            {phase === 'failed' ? '重新选择…' : '选择文件…'}
          </button>
        </>
      }
    >
      <div className="dialog-body page-file-dialog">
        <input
          ref={inputRef}
          className="page-file-dialog__input"
          type="file"
          multiple={request.multiple}
          accept={acceptForFilters(request.filters)}
          tabIndex={-1}
          aria-hidden="true"
        />
        {uploading ? (
          <div className="panel-progress panel-progress--bar" role="status">
            <div>{uploadProgressText(loaded, total)}</div>
            <CspProgressFill percent={total > 0 ? (loaded / total) * 100 : 0} label="上传进度" />
          </div>
        ) : (
          <p>{request.multiple ? '请选择要交给应用的文件，可一次选择多个。' : '请选择要交给应用的文件。'}</p>
        )}
        {hint && !uploading ? <p className="page-file-dialog__hint">支持：{hint}</p> : null}
        {error ? (
          <p className="page-file-dialog__error" role="alert">
            {error}
          </p>
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}

function FolderDialog({ request }: { request: PageDialogRequest }) {
  const [path, setPath] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const cancel = () => {
    finishPageDialog(request.id);
    void cancelPageDialog(request.id).catch(() => {});
  };
  // Each 确定 sends the path as it stands now; a refusal shows until the next answer.
  const submit = async () => {
    const typed = path;
    if (sending || typed.trim() === '') return;
    setSending(true);
    setError(null);
    try {
      await answerPageFolderDialog(request.id, typed);
      finishPageDialog(request.id);
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setSending(false);
    }
  };
  return (
    <CompactFloatingDialog
      id="page-folder-dialog"
      open
      title={pageDialogTitle(request)}
      layer={DIALOG_LAYERS.gate}
      onClose={cancel}
      footer={
        <>
          <button type="button" className="btn" onClick={cancel}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={sending || path.trim() === ''} onClick={() => void submit()}>
            确定
          </button>
        </>
      }
    >
      <form
        className="dialog-body"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className="field-label" htmlFor="page-folder-dialog-path">
          本机文件夹的完整路径
        </label>
        <input id="page-folder-dialog-path" className="field" value={path} autoFocus placeholder="/home/…" onChange={(e) => setPath(e.target.value)} />
        {error ? (
          <p className="page-file-dialog__error" role="alert">
            {error}
          </p>
        ) : null}
      </form>
    </CompactFloatingDialog>
  );
}

function ServedPageFileDialogs() {
  usePageDialogFeed();
  const current = useStore(pageFileDialogStore, (s) => s.queue[0] ?? null);
  if (!current) return null;
  return current.kind === 'folder' ? <FolderDialog key={current.id} request={current} /> : <OpenDialog key={current.id} request={current} />;
}

export function PageFileDialogHost() {
  return currentShellTransport() === 'served' ? <ServedPageFileDialogs /> : null;
}
