// "批量添加": a paste from a spreadsheet or a comma list, split into terms.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { splitGlossaryPasteInput } from '../../services/glossary/glossaryPasteSplit';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';

export interface GlossaryBulkAddDialogProps {
  open: boolean;
  busy: boolean;
  onClose: () => void;
  onSubmit: (text: string) => Promise<void>;
  onImportTable: () => void;
}

const PLACEHOLDER = '香板\n阿弥陀佛、般若、菩提\nBuddha\t佛陀';

export function GlossaryBulkAddDialog(props: GlossaryBulkAddDialogProps) {
  if (!props.open) return null;
  return <BulkAddForm {...props} />;
}

function BulkAddForm({ busy, onClose, onSubmit, onImportTable }: GlossaryBulkAddDialogProps) {
  const [text, setText] = useState('');
  const area = useRef<HTMLTextAreaElement | null>(null);
  useLayoutEffect(() => area.current?.focus(), []);
  const count = useMemo(() => splitGlossaryPasteInput(text).length, [text]);
  const submit = async () => {
    if (busy || count === 0) return;
    await onSubmit(text);
    setText('');
  };
  return (
    <CompactFloatingDialog
      id="glossary-bulk-add-v1"
      title="批量添加"
      open
      defaultWidth={480}
      fallbackHeight={320}
      minWidth={400}
      minHeight={280}
      maxWidth={520}
      maxHeight={480}
      fitKind="autoFit"
      onClose={onClose}
      canClose={() => !busy}
      footerAlign="between"
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onImportTable}>
            从表格导入…
          </button>
          <span className="dialog-footer-group">
            <button type="button" className="btn" disabled={busy} onClick={onClose}>
              取消
            </button>
            <button type="button" className="btn btn--primary" disabled={busy || count === 0} onClick={() => void submit()}>
              {busy ? '添加中…' : '批量添加'}
            </button>
          </span>
        </>
      }
    >
      <div className="dialog-form">
        <p className="dialog-note">粘贴 Excel 选区（Tab 分列、换行分行）或逗号/顿号分隔；默认纳入热词。</p>
        <label className="field-label" htmlFor="glossary-bulk-text">
          批量粘贴术语
        </label>
        <textarea
          ref={area}
          id="glossary-bulk-text"
          className="field field--area"
          rows={5}
          placeholder={PLACEHOLDER}
          value={text}
          disabled={busy}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void submit();
            }
          }}
        />
        <p className="dialog-note">{count > 0 ? `将添加 ${count} 条` : '⌘↵ / Ctrl+Enter 快速提交'}</p>
      </div>
    </CompactFloatingDialog>
  );
}
