// The six prompt texts in three collapsible blocks; saved with "保存配置".
import { useId } from 'react';
import type { LlmPromptField } from '../../services/llm/llmPromptStorage';
import type { EnvLlmPromptConfig } from './useEnvLlmPromptConfig';

interface PromptBlock {
  title: string;
  system: LlmPromptField;
  instructions: LlmPromptField;
  hint: string;
  rows: readonly [number, number];
  open?: boolean;
}

const BLOCKS: readonly PromptBlock[] = [
  {
    title: '智能改稿',
    system: 'stageBSystem',
    instructions: 'stageBInstructions',
    hint: '转写后批量改字、补标点。词表、纠错规则与输入语段会自动追加。',
    rows: [3, 10],
    open: true,
  },
  {
    title: '自动标点',
    system: 'autoPunctuateSystem',
    instructions: 'autoPunctuateInstructions',
    hint: '单条语段补标点。相邻语段和当前正文会自动追加。',
    rows: [3, 5],
  },
  {
    title: '导出润色',
    system: 'exportPolishSystem',
    instructions: 'exportPolishInstructions',
    hint: '导出稿逐行润色。任务指令是模板，必须保留：{line_count}、{batch_note}、{rule_hints}、{body}。',
    rows: [3, 12],
  },
];

function PromptField(p: { label: string; field: LlmPromptField; rows: number; prompts: EnvLlmPromptConfig; disabled: boolean }) {
  const id = useId();
  return (
    <div className="llm-prompt__field">
      <label className="env-field-row__label" htmlFor={id}>
        {p.label}
      </label>
      <textarea
        id={id}
        className="field llm-prompt__text"
        rows={p.rows}
        spellCheck={false}
        value={p.prompts.draft[p.field]}
        disabled={p.disabled}
        onChange={(e) => p.prompts.setField(p.field, e.currentTarget.value)}
      />
    </div>
  );
}

export function EnvLlmPromptSection({ prompts, disabled }: { prompts: EnvLlmPromptConfig; disabled: boolean }) {
  const fieldsDisabled = disabled || prompts.defaults === null;
  return (
    <section className="env-group llm-prompt" aria-label="提示词">
      <header className="env-group__header">
        <h3 className="env-group__title">
          提示词{prompts.customized ? <span className="llm-prompt__mark">已自定义</span> : null}
        </h3>
        <p className="env-group__description">查看并调整大模型使用的角色说明与任务指令。语段、词表、规则和分批信息仍由客户端自动补入。</p>
      </header>
      {prompts.loadError ? <p className="env-page__error">{prompts.loadError}</p> : null}
      {BLOCKS.map((b) => {
        const modified = prompts.isFieldModified(b.system) || prompts.isFieldModified(b.instructions);
        return (
          <details key={b.title} className="llm-prompt__block" open={b.open}>
            <summary className="llm-prompt__summary">
              {b.title}
              {modified ? <span className="llm-prompt__mark">已修改</span> : null}
            </summary>
            <p className="env-field-note">{b.hint}</p>
            <PromptField label="角色说明" field={b.system} rows={b.rows[0]} prompts={prompts} disabled={fieldsDisabled} />
            <PromptField label="任务指令" field={b.instructions} rows={b.rows[1]} prompts={prompts} disabled={fieldsDisabled} />
          </details>
        );
      })}
      <div className="env-page__actions">
        <button type="button" className="btn" disabled={disabled || prompts.defaults === null} onClick={prompts.restoreAll}>
          恢复全部提示词默认
        </button>
      </div>
    </section>
  );
}
