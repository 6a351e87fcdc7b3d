// The 本机 ASR page's closed blocks: each body is in the page from just after
// the first paint and stays there, so that the browser's find sees it and a
// message that lands in a closed block is there when it is opened.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../testing/fakeShell';
import { createAsrCudaController } from '../pages/asrCudaController';
import { createLocalAsrController } from '../pages/localAsrController';
import { EnvLocalAsrPanel } from './EnvLocalAsrPanel';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let shell: FakeShell | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  shell?.uninstall();
  shell = null;
  document.body.innerHTML = '';
});

const nextPaint = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0))));
const block = (title: string) =>
  [...document.querySelectorAll('details.asr-collapsible')].find((d) => d.querySelector('summary')?.textContent === title) as HTMLDetailsElement;

function renderPage() {
  // Unknown commands fail: only what the page shows from its stores counts here.
  shell = installFakeShell({});
  const asr = createLocalAsrController({
    isTranscribing: () => false,
    isBusy: () => false,
    afterPaint: () => () => undefined,
    cuda: createAsrCudaController({ sleep: async () => undefined }),
  });
  asr.health.setState({ health: 'ok' });
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<EnvLocalAsrPanel asr={asr} presentation={asr.presentation.getState().presentation} busy={false} onOpenDataFolder={() => undefined} />));
  return asr;
}

describe('本机 ASR closed blocks', () => {
  it('holds each closed body in the page after the first paint, with a message that lands while closed', async () => {
    const asr = renderPage();
    await nextPaint();
    const cache = block('缓存管理');
    expect(cache.open).toBe(false);
    expect(cache.textContent).toContain('刷新缓存信息');
    act(() => asr.cache.setState({ asrCacheMessage: '未发现可清理的项目音频/波形缓存。' }));
    expect(cache.open).toBe(false);
    expect(cache.textContent).toContain('未发现可清理的项目音频/波形缓存。');
  });

  it('makes a body at once when its block is opened before the first paint', () => {
    renderPage();
    const cache = block('缓存管理');
    expect(cache.textContent).not.toContain('刷新缓存信息');
    act(() => {
      cache.open = true;
      cache.dispatchEvent(new Event('toggle'));
    });
    expect(cache.textContent).toContain('刷新缓存信息');
  });
});

describe('本机 ASR maintenance group', () => {
  it('spaces only its blocks (no empty element taking a gap), and the advanced block is where its link scrolls to', async () => {
    renderPage();
    await nextPaint();
    const advanced = block('高级诊断');
    const group = advanced.parentElement!;
    expect([...group.children].every((c) => c.tagName === 'DETAILS')).toBe(true);
    expect(document.querySelector('[data-asr-anchor="advanced"]')).toBe(advanced);
  });
});
