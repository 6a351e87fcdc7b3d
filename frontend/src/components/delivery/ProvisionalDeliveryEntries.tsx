// Entry buttons for rule correction, stage B and the export menu, until the
// editor toolbar carries them.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { editorDialogsStore, openEditorDialog, requestEditorExport, type EditorExportKey } from '../../stores/editorDialogsStore';

const EXPORTS: Array<[EditorExportKey, string]> = [
  ['txt', '导出 TXT'],
  ['srt', '导出 SRT'],
  ['delivery_mode', '定稿模式…'],
  ['docx_delivery', '交付导出 Word…'],
];

export function ProvisionalDeliveryEntries({ busy }: { busy: boolean }) {
  const a = useStore(editorDialogsStore, (s) => s.availability);
  const [menu, setMenu] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);
  useEffect(() => {
    if (!menu) return undefined;
    const away = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setMenu(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [menu]);
  const rules = a.correctionRules;
  const stageB = a.stageB;
  return (
    <span className="editor-workbench__group" ref={root}>
      <button type="button" className="btn btn--small" disabled={!rules?.enabled} title={rules?.reason ?? undefined} onClick={() => openEditorDialog('correctionRules')}>
        {rules?.running ? '处理中...' : '规则纠错'}
      </button>
      <button type="button" className="btn btn--small" disabled={!stageB?.enabled} title={stageB?.reason ?? undefined} onClick={() => openEditorDialog('stageB')}>
        {stageB?.running ? '处理中...' : '智能改稿'}
      </button>
      <span className="provisional-export">
        <button type="button" className="btn btn--small" aria-haspopup="menu" aria-expanded={menu} disabled={busy} onClick={() => setMenu(!menu)}>
          导出
        </button>
        {menu ? (
          <span role="menu" className="provisional-export__menu">
            {EXPORTS.map(([key, label]) => (
              <button
                key={key}
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setMenu(false);
                  requestEditorExport(key);
                }}
              >
                {label}
              </button>
            ))}
          </span>
        ) : null}
      </span>
    </span>
  );
}
