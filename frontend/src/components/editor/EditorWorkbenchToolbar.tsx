// The toolbar between the waveform and the segment list: listening on the
// left, editing in the centre, viewing on the right (one centred group for
// a file without a recording). Below 1024 px of track the editing tools
// other than "自动转录" move into the "编辑" menu.
import { memo, useRef, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { editorShortcutMenuHint } from '../../services/shortcuts/editorShortcutHints';
import { editorDialogsStore, openEditorDialog, type EditorActionAvailability, type EditorDialogKey } from '../../stores/editorDialogsStore';
import { captureTranscriptTextareaSelection, readTranscriptTextareaSelection } from './transcriptSelection';
import { useWorkbenchToolbarCompact } from './useWorkbenchToolbarCompact';
import { openFindReplace } from './findReplace/findReplaceOpen';
import { WorkbenchOverflowMenu } from './WorkbenchOverflowMenu';

export interface WorkbenchAction {
  key: string;
  label: string;
  title: string;
  disabled: boolean;
  engaged: boolean;
  dimmed?: boolean;
  /** Runs at pointer down, before the press moves the focus. */
  onPointerDown?: () => void;
  run: () => void;
}

interface ActionInput {
  busy: boolean;
  open: EditorDialogKey | null;
  rules: EditorActionAvailability | undefined;
  stageB: EditorActionAvailability | undefined;
  findHint: string;
}

/** "规则纠错", "智能改稿" and "查找替换": labels, tooltips and when they are off. */
export function buildWorkbenchToolActions(p: ActionInput, find: { capture(): void; open(): void }): WorkbenchAction[] {
  const rules = p.rules;
  const rulesRunning = rules?.running === true;
  const stageB = p.stageB;
  const stageBRunning = stageB?.running === true;
  const stageBOpen = p.open === 'stageB';
  return [
    {
      key: 'correctionRules',
      label: rulesRunning ? '处理中...' : '规则纠错',
      title: p.busy ? '处理中' : rules?.enabled ? '按稳定纠错规则全文替换（预览后写回，不含 LLM）' : (rules?.reason ?? '规则纠错不可用'),
      disabled: !rules?.enabled || rulesRunning,
      engaged: p.open === 'correctionRules',
      run: () => openEditorDialog('correctionRules'),
    },
    {
      key: 'stageB',
      label: stageBRunning ? '处理中...' : '智能改稿',
      title: p.busy
        ? '处理中'
        : stageBRunning
          ? '智能改稿处理中…'
          : (stageB?.reason ?? (stageB?.enabled && stageB.offered ? '词表有据：LLM 标点与改字（一次请求，预览后写回）' : '智能改稿不可用')),
      disabled: p.busy || !stageB?.enabled || stageBRunning || stageBOpen,
      engaged: stageBOpen,
      dimmed: stageB?.enabled === true && !stageB.offered,
      run: () => openEditorDialog('stageB'),
    },
    {
      key: 'findReplace',
      label: '查找替换',
      title: p.busy ? '处理中' : `查找替换（${p.findHint}）`,
      disabled: p.busy,
      engaged: p.open === 'findReplace',
      onPointerDown: find.capture,
      run: find.open,
    },
  ];
}

function ActionButton({ a, className = 'btn btn--small' }: { a: WorkbenchAction; className?: string }) {
  return (
    <button
      type="button"
      className={`${className}${a.engaged ? ' btn--engaged' : ''}${a.dimmed ? ' btn--dimmed' : ''}`}
      disabled={a.disabled}
      title={a.title}
      data-action={a.key}
      onPointerDown={a.onPointerDown}
      onClick={a.run}
    >
      {a.label}
    </button>
  );
}

export interface SegmentStructureButtons {
  busy: boolean;
  segmentCount: number;
  split(): void;
  merge(): void;
  insert(): void;
  remove(): void;
}

function structureActions(s: SegmentStructureButtons): WorkbenchAction[] {
  const none = s.busy || s.segmentCount === 0;
  return [
    { key: 'split', label: '拆分', title: '在语段中点拆分', disabled: none, engaged: false, run: s.split },
    { key: 'merge', label: '合并', title: '与下一条合并；连续多选时合并选区', disabled: s.busy || s.segmentCount < 2, engaged: false, run: s.merge },
    { key: 'insert', label: '插入', title: '在当前语段后插入一条', disabled: none, engaged: false, run: s.insert },
    { key: 'remove', label: '删除', title: '删除选中语段', disabled: none, engaged: false, run: s.remove },
  ];
}

export interface EditorWorkbenchToolbarProps {
  hasAudio: boolean;
  busy: boolean;
  autoTranscribe: ReactNode;
  filterMenu: ReactNode;
  structure: SegmentStructureButtons;
  /** The listening group (with a recording). */
  listen?: ReactNode;
  /** The viewing group (with a recording); told whether the layout is compact. */
  view?: (compact: boolean) => ReactNode;
}

export const EditorWorkbenchToolbar = memo(function EditorWorkbenchToolbar(p: EditorWorkbenchToolbarProps) {
  const track = useRef<HTMLDivElement | null>(null);
  const compact = useWorkbenchToolbarCompact(track);
  const open = useStore(editorDialogsStore, (s) => s.open);
  const availability = useStore(editorDialogsStore, (s) => s.availability);
  const tools = buildWorkbenchToolActions(
    { busy: p.busy, open, rules: availability.correctionRules, stageB: availability.stageB, findHint: editorShortcutMenuHint('workflow.find') },
    {
      capture: () => void captureTranscriptTextareaSelection(),
      open: () => openFindReplace(readTranscriptTextareaSelection()),
    },
  );
  const structure = structureActions(p.structure);
  const editMenuEngaged = tools.some((a) => a.engaged);

  const editGroup = (
    <div className="editor-workbench__group editor-workbench__edit" role="group" aria-label="转录与编辑">
      {p.autoTranscribe}
      {compact ? (
        <WorkbenchOverflowMenu label="编辑" ariaLabel="编辑菜单" engaged={editMenuEngaged} align="center">
          {(close) =>
            [...tools, ...structure].map((a) => (
              <button
                key={a.key}
                type="button"
                role="menuitem"
                className={`workbench-overflow__item${a.engaged ? ' is-engaged' : ''}${a.dimmed ? ' btn--dimmed' : ''}`}
                disabled={a.disabled}
                title={a.title}
                data-action={a.key}
                onPointerDown={a.onPointerDown}
                onClick={() => {
                  close();
                  a.run();
                }}
              >
                {a.label}
              </button>
            ))
          }
        </WorkbenchOverflowMenu>
      ) : (
        <>
          {tools.map((a) => (
            <ActionButton key={a.key} a={a} />
          ))}
          <span className="editor-workbench__sep" aria-hidden />
          {structure.map((a) => (
            <ActionButton key={a.key} a={a} />
          ))}
        </>
      )}
      {p.filterMenu}
    </div>
  );

  return (
    <div
      ref={track}
      className={`editor-workbench${p.hasAudio ? ' editor-workbench--media' : ''}${compact ? ' editor-workbench--compact' : ''}`}
      role="toolbar"
      aria-label="语段编辑"
      data-compact={compact ? '1' : '0'}
    >
      {p.hasAudio ? <div className="editor-workbench__group editor-workbench__listen">{p.listen}</div> : null}
      {editGroup}
      {p.hasAudio ? <div className="editor-workbench__group editor-workbench__view">{p.view?.(compact)}</div> : null}
    </div>
  );
});
