// "项目信息": the project's name and the recording's metadata.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { metadataFormOf, type ProjectMetadataForm } from '../../services/project/projectMetadataForm';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { DIALOG_LAYERS } from '../ui/panelGeometry';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { findDuplicateProjectNames, normalizeRecordedAtInput, suggestUniqueProjectName, UNNAMED_PROJECT } from './projectNaming';

const FIELDS: ReadonlyArray<[keyof ProjectMetadataForm, string, string]> = [
  ['recorded_at', '时间', '2024-03-15'],
  ['narrator', '讲述人', '主要说话人 / 被访者'],
  ['location', '地点', '采集或内容相关地点'],
  ['subject', '主题', '场次主题（可与项目名区分）'],
  ['transcriber', '转录人', '转写 / 校对负责人'],
];

export function ProjectMetadataDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const open = useControllerState(c, (c) => c.projectMetadataDialogOpen && c.current !== null);
  if (!open) return null;
  return <MetadataForm controller={c} />;
}

function MetadataForm({ controller: c }: { controller: ProjectControllerApi }) {
  const s = useControllerState(
    c,
    (c) => ({ project: c.current!, afterCreate: c.projectMetadataAfterCreate, busy: c.busy, projects: c.projects }),
    shallowEqual,
  );
  const { project, afterCreate } = s;
  const [form, setForm] = useState<ProjectMetadataForm>(() => metadataFormOf(project));
  const nameInput = useRef<HTMLInputElement | null>(null);
  // The draft follows the open project when it changes while the dialog is open.
  useEffect(() => setForm(metadataFormOf(project)), [project.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (afterCreate) {
      nameInput.current?.focus();
      nameInput.current?.select();
    }
  }, [afterCreate]);
  const busy = s.busy;
  const duplicates = findDuplicateProjectNames(s.projects, form.name, project.id);
  const others = s.projects.filter((p) => p.id !== project.id);
  const suggestion = duplicates.length > 0 ? suggestUniqueProjectName(others, form.name) : null;
  const set = (k: keyof ProjectMetadataForm, v: string) => setForm((f) => ({ ...f, [k]: v }));

  const submit = () => {
    if (busy) return;
    void c.saveProjectMetadata({ ...form, recorded_at: normalizeRecordedAtInput(form.recorded_at) });
  };

  return (
    <CompactFloatingDialog
      id="project-metadata"
      title="项目信息"
      open
      defaultWidth={440}
      fitKind="autoFit"
      layer={DIALOG_LAYERS.modal + 5}
      onClose={c.closeProjectMetadataDialog}
      canClose={() => !busy}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={c.closeProjectMetadataDialog}>
            {afterCreate ? '稍后填写' : '取消'}
          </button>
          <button type="submit" form="project-metadata-form" className="btn btn--primary" disabled={busy}>
            {busy ? '保存中…' : '保存'}
          </button>
        </>
      }
    >
      <form
        id="project-metadata-form"
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <p className="dialog-note">
          {afterCreate
            ? '项目已创建。请填写项目名称与场次信息，便于归档与导出（全部可选，可稍后在 Hub 补充）。'
            : '记录场次元信息，便于归档与导出抬头。全部字段可选。'}
        </p>
        <label className="field-label" htmlFor="project-metadata-name">
          项目名称
        </label>
        <input
          ref={nameInput}
          id="project-metadata-name"
          className="field"
          placeholder={UNNAMED_PROJECT}
          value={form.name}
          disabled={busy}
          onChange={(e) => set('name', e.target.value)}
        />
        {duplicates[0] && suggestion ? (
          <p className="dialog-note dialog-note--warn" role="status">
            {`已有同名项目「${duplicates[0].name}」。仍可保存，或使用建议名称：`}
            <button type="button" className="link-btn" disabled={busy} onClick={() => set('name', suggestion)}>
              {suggestion}
            </button>
          </p>
        ) : null}
        {FIELDS.map(([key, label, placeholder]) => (
          <div key={key} className="dialog-field">
            <label className="field-label" htmlFor={`project-metadata-${key}`}>
              {label}
            </label>
            <input
              id={`project-metadata-${key}`}
              className="field"
              placeholder={placeholder}
              value={form[key]}
              disabled={busy}
              onChange={(e) => set(key, e.target.value)}
              onBlur={key === 'recorded_at' ? (e) => set(key, normalizeRecordedAtInput(e.target.value)) : undefined}
            />
          </div>
        ))}
      </form>
    </CompactFloatingDialog>
  );
}
