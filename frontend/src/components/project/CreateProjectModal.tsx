// "新建项目": a name, then an empty project or one made from its first
// recording or transcript. The metadata dialog follows a creation.
import { useLayoutEffect, useRef, useState } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { CreateProjectSource } from '../../contracts/project';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { findDuplicateProjectNames, suggestUniqueProjectName, UNNAMED_PROJECT } from './projectNaming';

export interface CreateProjectModalProps {
  controller: ProjectControllerApi;
  open: boolean;
  onClose: () => void;
}

export function CreateProjectModal({ controller: c, open, onClose }: CreateProjectModalProps) {
  if (!open) return null;
  return <CreateProjectForm controller={c} onClose={onClose} />;
}

function CreateProjectForm({ controller: c, onClose }: { controller: ProjectControllerApi; onClose: () => void }) {
  const [name, setName] = useState(c.newName);
  const [creating, setCreating] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const { busy, projects } = useControllerState(c, (c) => ({ busy: c.busy, projects: c.projects }), shallowEqual);
  const disabled = creating || busy;
  const duplicates = findDuplicateProjectNames(projects, name);
  const suggestion = duplicates.length > 0 ? suggestUniqueProjectName(projects, name) : null;

  const create = async (source: CreateProjectSource) => {
    if (disabled) return;
    setCreating(true);
    const outcome = await c.createProject(source, name);
    setCreating(false);
    if (outcome === 'created') onClose();
  };

  return (
    <CompactFloatingDialog
      id="create-project"
      title="新建项目"
      open
      defaultWidth={392}
      fitKind="autoFit"
      onClose={onClose}
      canClose={() => !creating}
      footer={
        <>
          <button type="button" className="btn" disabled={creating} onClick={onClose}>
            取消
          </button>
          <button type="submit" form="create-project-form" className="btn btn--primary" disabled={disabled}>
            {creating ? '创建中…' : '创建空项目'}
          </button>
        </>
      }
    >
      <form
        id="create-project-form"
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create('empty');
        }}
      >
        <label className="field-label" htmlFor="create-project-name">
          项目名称
        </label>
        <input
          ref={input}
          id="create-project-name"
          className="field"
          placeholder={UNNAMED_PROJECT}
          value={name}
          disabled={disabled}
          onChange={(e) => setName(e.target.value)}
        />
        {duplicates[0] && suggestion ? (
          <p className="dialog-note dialog-note--warn" role="status">
            {`已有同名项目「${duplicates[0].name}」。仍可创建，或使用`}
            <button type="button" className="link-btn" disabled={disabled} onClick={() => setName(suggestion)}>
              {suggestion}
            </button>
          </p>
        ) : (
          <p className="dialog-note">可先建空项目，或导入首个音频 / 文本文件。</p>
        )}
        <div className="dialog-divider">
          <span>导入首个文件</span>
        </div>
        <div className="dialog-row">
          <button type="button" className="btn" disabled={disabled} onClick={() => void create('audio')}>
            导入音频
          </button>
          <button type="button" className="btn" disabled={disabled} onClick={() => void create('text')}>
            导入文本
          </button>
        </div>
      </form>
    </CompactFloatingDialog>
  );
}
