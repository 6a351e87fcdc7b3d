// "快捷键": the editor's keyboard shortcuts, read-only, one table per section.
import { EDITOR_SHORTCUTS_PANEL_NOTE, formatEditorShortcutPanelSections } from '../../services/shortcuts/editorShortcutHints';

const SECTIONS = formatEditorShortcutPanelSections();

export function EnvEditorShortcutsPanel() {
  return (
    <div className="env-shortcuts">
      <h3 className="env-page__heading">编辑器快捷键</h3>
      <p className="env-page__note">{EDITOR_SHORTCUTS_PANEL_NOTE}</p>
      {SECTIONS.map((s) => (
        <section key={s.id} className="env-shortcuts__section" aria-labelledby={`env-shortcuts-${s.id}`}>
          <h4 className="env-shortcuts__title" id={`env-shortcuts-${s.id}`}>
            {s.title}
          </h4>
          <table className="env-table env-shortcuts__table">
            <thead>
              <tr>
                <th scope="col">按键</th>
                <th scope="col">操作</th>
              </tr>
            </thead>
            <tbody>
              {s.rows.map((r) => (
                <tr key={`${r.keys}:${r.action}`}>
                  <td className="env-shortcuts__keys">
                    <kbd>{r.keys}</kbd>
                  </td>
                  <td>{r.action}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </div>
  );
}
