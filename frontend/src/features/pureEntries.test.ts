// A feature's index is its pure entry: loading it must load no React and
// none of the feature's hooks, components or pages (those go through
// views.ts). Every such module, and React itself, records being loaded.
import { describe, expect, it, vi } from 'vitest';

const entries = import.meta.glob('./*/index.ts');
const views = Object.keys(import.meta.glob(['./*/{hooks,components,pages}/**/*.{ts,tsx}', '!**/*.test.{ts,tsx}']));
const reactPackages = ['react', 'react/jsx-runtime', 'react-dom', 'react-dom/client', 'zustand', '@tabler/icons-react'];

describe("a feature's pure entry", () => {
  it('finds the features and their views', () => {
    expect(Object.keys(entries)).toEqual(expect.arrayContaining(['./localAsr/index.ts', './transcription/index.ts']));
    expect(views).toEqual(expect.arrayContaining(['./localAsr/components/EnvLocalAsrPanel.tsx', './transcription/pages/transcribeJobController.ts']));
  });

  it.each(Object.keys(entries))('%s loads no React and no view', async (entry) => {
    vi.resetModules();
    const loaded: string[] = [];
    for (const id of [...reactPackages, ...views]) {
      vi.doMock(id, async (original) => {
        loaded.push(id);
        return original();
      });
    }
    try {
      await entries[entry]!();
    } finally {
      for (const id of [...reactPackages, ...views]) vi.doUnmock(id);
    }
    expect(loaded).toEqual([]);
  });
});
