import { describe, expect, it, vi } from 'vitest';
import type { FontSetLike } from '../services/editor/editorTranscriptFontCatalog';
import { DEFAULT_FONT_OPTIONS } from '../services/editor/editorTranscriptFontCatalogCore';
import { createTranscriptFontCatalogStore } from './transcriptFontCatalogStore';

function machine(installed: string[]) {
  const fonts: FontSetLike = { check: () => true, load: async () => [] };
  const drawn: string[] = [];
  const createProbe = vi.fn(() => (family: string) => {
    drawn.push(family);
    return installed.includes(family);
  });
  const queued: Array<() => void> = [];
  const store = createTranscriptFontCatalogStore({
    input: () => ({ fonts, storedFamily: null }),
    createProbe,
    later: (run) => queued.push(run),
  });
  return { installed, store, createProbe, queued, drawn };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

describe('transcript font catalog store', () => {
  it('builds once for every screen that asks, after the asking mount, with one probe', async () => {
    const m = machine(['LXGW WenKai']);
    m.store.ensure();
    m.store.ensure();
    expect(m.queued).toHaveLength(1);
    // Nothing is drawn during the mount itself.
    expect(m.drawn).toEqual([]);
    expect(m.store.store.getState()).toMatchObject({ busy: true, catalog: { families: [...DEFAULT_FONT_OPTIONS] } });
    m.queued[0]!();
    await settled();
    expect(m.store.store.getState()).toMatchObject({ busy: false, catalog: { families: ['LXGW WenKai'] } });
    m.store.ensure();
    expect(m.queued).toHaveLength(1);

    m.installed.push('Noto Sans CJK SC');
    await m.store.refresh();
    expect(m.store.store.getState().catalog.families).toEqual(['Noto Sans CJK SC', 'LXGW WenKai']);
    expect(m.createProbe).toHaveBeenCalledTimes(1);
  });

  it('keeps only the newest build, and the catalog in hand when discovery fails', async () => {
    // The first build's font loads answer only after the second build is done.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    const sets: FontSetLike[] = [
      { check: () => true, load: () => held.then(() => []) },
      { check: () => true, load: async () => [] },
    ];
    const stored = ['Zhuque Fangsong SC', null];
    let call = 0;
    const store = createTranscriptFontCatalogStore({
      input: () => ({ fonts: sets[call]!, storedFamily: stored[call]! }),
      createProbe: () => (family) => ['Noto Sans CJK SC', 'Zhuque Fangsong SC'].includes(family),
      later: (run) => run(),
    });
    const first = store.refresh();
    call = 1;
    await store.refresh();
    expect(store.store.getState()).toMatchObject({ busy: false, catalog: { families: ['Noto Sans CJK SC'] } });
    release();
    await first;
    expect(store.store.getState()).toMatchObject({ busy: false, catalog: { families: ['Noto Sans CJK SC'] } });

    const failing = createTranscriptFontCatalogStore({
      input: () => {
        throw new Error('no font set');
      },
      createProbe: () => null,
      later: (run) => run(),
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await failing.refresh();
    warn.mockRestore();
    expect(failing.store.getState()).toMatchObject({ busy: false, catalog: { families: [...DEFAULT_FONT_OPTIONS] } });
  });
});
