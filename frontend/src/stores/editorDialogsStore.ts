// Which of the editor's tool dialogs is open, and what the editing features
// report about their own availability. The toolbars, the overflow menu, the
// shortcut dispatcher and the context menu open dialogs through here; each
// feature mounts its own dialog and reads whether it is the open one. Kept
// apart from the workspace store so that opening a panel does not rebuild
// the controller record.
import { createStore } from 'zustand/vanilla';

export type EditorDialogKey =
  | 'findReplace'
  | 'editHistory'
  | 'correctionRules'
  | 'stageB'
  | 'deliveryMode'
  | 'docxDelivery';

/** Export entries of the top toolbar's "导出" menu that go to the export controller. */
export type EditorExportKey = 'txt' | 'srt' | 'delivery_mode' | 'docx_delivery';

/** What a feature behind a toolbar button says about it (disabled reason, running, offered). */
export interface EditorActionAvailability {
  enabled: boolean;
  /** Its dialog loads or its job runs ("处理中..."). */
  running: boolean;
  /** Stage B only: enabled but not offered is shown dimmed. */
  offered: boolean;
  /** Why it is disabled, when it is. */
  reason: string | null;
}

export type EditorFeatureKey = 'correctionRules' | 'stageB';

export interface EditorDialogsState {
  open: EditorDialogKey | null;
  /** The search text the find and replace dialog starts with. */
  initialSearch: string;
  /** The latest export request; `seq` grows so that a repeated key is seen. */
  exportRequest: { key: EditorExportKey; seq: number } | null;
  availability: Partial<Record<EditorFeatureKey, EditorActionAvailability>>;
}

export const editorDialogsStore = createStore<EditorDialogsState>()(() => ({
  open: null,
  initialSearch: '',
  exportRequest: null,
  availability: {},
}));

export function openEditorDialog(key: EditorDialogKey, opts: { initialSearch?: string } = {}): void {
  editorDialogsStore.setState({ open: key, initialSearch: opts.initialSearch ?? '' });
}

/** Closes the dialog when it is the open one (a late close of another never closes the current). */
export function closeEditorDialog(key: EditorDialogKey): void {
  if (editorDialogsStore.getState().open === key) editorDialogsStore.setState({ open: null });
}

export function requestEditorExport(key: EditorExportKey): void {
  const seq = (editorDialogsStore.getState().exportRequest?.seq ?? 0) + 1;
  editorDialogsStore.setState({ exportRequest: { key, seq } });
}

export function setEditorFeatureAvailability(key: EditorFeatureKey, value: EditorActionAvailability | null): void {
  const next = { ...editorDialogsStore.getState().availability };
  if (value === null) delete next[key];
  else next[key] = value;
  editorDialogsStore.setState({ availability: next });
}
