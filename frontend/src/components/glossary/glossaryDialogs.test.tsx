import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetToastsForTests, toastStore } from '../../services/ui/toast';
import { installFakeShell, settle, type FakeCommand, type FakeShell } from '../../testing/fakeShell';
import { CorrectionLearnDialogHost, openManualCorrectionMemory } from './CorrectionLearnDialogHost';
import { GlossaryPage } from './GlossaryPage';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let shell: FakeShell | null = null;

beforeEach(() => {
  resetToastsForTests();
  localStorage.clear();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  shell?.uninstall();
  document.body.innerHTML = '';
});

async function render(node: React.ReactNode): Promise<void> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(node);
    await settle();
  });
}

const GLOSSARY_BASICS: Record<string, FakeCommand> = {
  glossary_list: () => [],
  glossary_hotwords_preview: () => ({ termCount: 0, enabledEntryCount: 0 }),
  correction_memory_list: () => [],
  correction_glossary_mine_candidates: () => [],
};

const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
const click = async (el: Element | undefined) => {
  if (!el) throw new Error('element not found');
  await act(async () => {
    (el as HTMLElement).click();
    await settle();
  });
};
const type = async (el: Element | null, value: string) => {
  if (!el) throw new Error('field not found');
  await act(async () => {
    const input = el as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value')!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
  });
};
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe('lexicon bundle import', () => {
  const preview = (conflicts: unknown[]) => ({
    preview: { insertGlossary: 1, skipGlossary: 0, insertRules: 0, skipRules: 0, autoResolvedRules: 0, conflicts },
    bundleJson: '{"kind":"velto_lexicon_bundle"}',
  });
  const applied = { insertedGlossary: 1, skippedGlossary: 0, insertedRules: 2, mergedRules: 1, replacedRules: 0 };

  it('applies a bundle without conflicts at once and reloads the lists', async () => {
    shell = installFakeShell({ ...GLOSSARY_BASICS, lexicon_bundle_import_preview: () => preview([]), lexicon_bundle_import_apply: () => applied });
    await render(<GlossaryPage busy={false} workspaceId="bundles" />);
    const listsBefore = calls('glossary_list').length;
    await click(button('导入词表包…'));
    expect(calls('lexicon_bundle_import_apply')).toEqual([{ bundleJson: '{"kind":"velto_lexicon_bundle"}', resolutions: [] }]);
    expect(document.querySelector('[data-panel-id="lexicon-bundle-import-v2"]')).toBeNull();
    expect(document.querySelector('.glossary-status')?.textContent).toBe('词表包已导入：术语 +1，规则 +2，合并 1，替换 0。');
    expect(calls('glossary_list').length).toBe(listsBefore + 1);
  });

  it('asks per conflict, defaulting to merged aliases and the local rule, and sends the choices in order', async () => {
    shell = installFakeShell({
      ...GLOSSARY_BASICS,
      lexicon_bundle_import_preview: () =>
        preview([
          { id: 'rule:在坐', kind: 'rule', beforeText: '在坐', localAfterText: '在座', bundleAfterText: '再坐', message: '规则「在坐」本地为「在座」，包内为「再坐」' },
          { id: 'glossary:般若', kind: 'glossary', term: '般若', message: '术语「般若」的别名不同' },
        ]),
      lexicon_bundle_import_apply: () => applied,
    });
    await render(<GlossaryPage busy={false} workspaceId="bundles" />);
    await click(button('导入词表包…'));
    const dialog = document.querySelector('[data-panel-id="lexicon-bundle-import-v2"]')!;
    expect(dialog.textContent).toContain('新增术语 1 条；跳过术语 0 条；新增规则 0 条；跳过规则 0 条；待处理冲突 2 项');
    const checked = [...dialog.querySelectorAll<HTMLInputElement>('input[type=radio]:checked')].map((r) => r.nextElementSibling?.textContent);
    expect(checked).toEqual(['保留本地规则', '合并别名']);
    await click([...dialog.querySelectorAll('label')].find((l) => l.textContent === '使用包内规则')?.querySelector('input') ?? undefined);
    await click(button('应用导入'));
    expect(calls('lexicon_bundle_import_apply')[0]!.resolutions).toEqual([
      { id: 'rule:在坐', choice: 'bundle' },
      { id: 'glossary:般若', choice: 'merge_aliases' },
    ]);
    expect(document.querySelector('[data-panel-id="lexicon-bundle-import-v2"]')).toBeNull();
  });
});

describe('manual correction pairs and the learn prompt', () => {
  it('refuses a single-character swap, stores a trimmed pair and offers its right form for the glossary', async () => {
    let glossaryAdds = 0;
    shell = installFakeShell({
      correction_memory_save: () => null,
      glossary_add: () => {
        glossaryAdds += 1;
        return glossaryAdds === 1 ? null : { status: 400, body: '术语「制控」已存在' };
      },
      correction_glossary_learn_prompts: () => [
        { afterText: '制控', hitCount: 3, sampleBefore: '智控' },
        { afterText: '别的', hitCount: 5, sampleBefore: 'x' },
      ],
    });
    await render(<CorrectionLearnDialogHost busy={false} setError={() => undefined} />);

    await act(async () => {
      openManualCorrectionMemory('的');
      await settle();
    });
    await type(document.querySelector('#manual-memory-right'), '地');
    await click(button('纳入记忆'));
    expect(document.querySelector('[data-panel-id="manual-correction-memory-v2"] .glossary-error')?.textContent).toBe('单个汉字换成另一个汉字，这类单字替换不纳入纠错记忆。');
    expect(calls('correction_memory_save')).toEqual([]);

    await click(button('取消'));
    await act(async () => {
      openManualCorrectionMemory('智控。');
      await settle();
    });
    await type(document.querySelector('#manual-memory-right'), '制控');
    await click(document.querySelector('[data-panel-id="manual-correction-memory-v2"] input[type=checkbox]') ?? undefined);
    await click(button('纳入记忆'));
    expect(calls('correction_memory_save')).toEqual([{ payload: { wrong: '智控', right: '制控', acceptedAsRule: false } }]);
    expect(calls('glossary_add')[0]).toMatchObject({ term: '制控', note: '纳入记忆时加入转写词汇表', hotwordEnabled: true });
    // The message quotes the selection as it was; the memory keeps it without the full stop.
    expect(toastStore.getState().current?.message).toBe('已纳入纠错记忆：「智控。」→「制控」');

    const prompt = document.querySelector('[data-panel-id="glossary-learn-prompt-v2"]')!;
    expect(prompt.textContent).toContain('「制控」');
    expect(prompt.textContent).not.toContain('别的');
    await click(button('加入术语表'));
    expect(calls('glossary_add')[1]).toMatchObject({ term: '制控', note: '手改记忆 3 次 · 例 智控→制控' });
    expect(toastStore.getState().current?.message).toBe('「制控」已在术语表中');
    expect(document.querySelector('[data-panel-id="glossary-learn-prompt-v2"]')).toBeNull();
    expect(JSON.parse(localStorage.getItem('velto:glossary-learn-prompt-dismissed:v1') ?? '[]')).toEqual(['制控']);
  });
});
