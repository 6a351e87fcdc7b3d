// Bench: opening a 5,000-segment file with its recording to the full editor
// screen painted (toolbars, transcript rows and an inked waveform), against
// opening the same 5,000 segments in a file without a recording (the editor
// without the waveform pane) in the same run, the two opened in turn.
// Median of 20 each.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { saveSegments, segments as rowsOf } from './support/fixtures.mjs';
import { servedOrSkip, median, ms, waitForPeaks } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const SEGMENTS = 5000;
const SPAN_SEC = 0.6;
const RUNS = 20;
const served = await servedOrSkip('editor_screen');
console.log(driverLine('editor_screen', UNDRIVEN_MODE));
const tmp = mkdtempSync(join(tmpdir(), 'velto-bench-editor-screen-'));
const wav = join(tmp, 'long.wav');
execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', `sine=frequency=220:sample_rate=8000:duration=${SEGMENTS * SPAN_SEC}`, '-ac', '1', wav]);
const txt = join(tmp, 'text.txt');
writeFileSync(txt, '占位。\n');

const frameShown = () => !!document.querySelector('[data-app-frame]');
const browser = await launchUndriven();
try {
  const page = await browser.open(served.url, frameShown);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a), [cmd, args]);
  const segments = rowsOf(SEGMENTS, (i) => ({ start_sec: i * SPAN_SEC, end_sec: i * SPAN_SEC + SPAN_SEC * 0.9, text: `第${i}段：今天我们讨论会议纪要的整理方法。` }));
  const audio = await invoke('project_create_from_audio', { name: '整屏', srcPath: wav });
  const text = await invoke('create_project_from_text', { name: '仅正文', srcPath: txt });
  for (const p of [audio, text]) {
    await saveSegments(page, p.files[0].id, segments);
  }
  await waitForPeaks(invoke, audio.id, audio.files[0].id);

  // One page for both files, opened in turn from the "最近" ledger, so that
  // the load on the machine weighs on both alike.
  await page.navigate(served.url);
  await page.waitFor(frameShown);
  const openOnce = async (project, withWaveform) => {
    // Both files from the "最近" ledger (the library shows one expanded project a page).
    const sel = `.ledger-row[data-file-id="${project.files[0].id}"] .ledger-row__open`;
    await page.waitFor((s) => {
      if (document.querySelector(s)) return true;
      window.__veltoBench.tab('最近')?.click();
      return false;
    }, sel);
    const t = await page.measure(
      async ([s, wf]) => {
        const screen = () =>
          !!document.querySelector('.cm-editor .cm-line') &&
          !!document.querySelector('.editor-workbench') &&
          !!document.querySelector('.editor-footer__end') &&
          (!wf || !!document.querySelector('.editor-waveform'));
        const t0 = performance.now();
        document.querySelector(s).click();
        let shown = 0;
        for (;;) {
          const now = await window.__veltoBench.painted();
          if (!shown && screen()) shown = now - t0;
          if (shown && (!wf || window.__veltoBench.inked())) return { shown, inked: now - t0 };
          if (now - t0 > 30_000) return { shown, inked: NaN };
        }
      },
      [sel, withWaveform],
    );
    await page.evaluate(() => window.__veltoBench.button('返回项目文件列表').click());
    return t;
  };
  const fullTimes = [];
  const textTimes = [];
  for (let i = 0; i < RUNS + 1; i += 1) {
    const f = await openOnce(audio, true);
    const t = await openOnce(text, false);
    // The first opening of each is a warm-up.
    if (i > 0) {
      fullTimes.push(f);
      textTimes.push(t);
    }
  }
  const full = { shown: median(fullTimes.map((t) => t.shown)), inked: median(fullTimes.map((t) => t.inked)) };
  const textOnly = { shown: median(textTimes.map((t) => t.shown)) };
  console.log(`editor_screen: open ${SEGMENTS} segments with recording: screen painted (toolbars, rows, waveform pane) median ${ms(full.shown)}; waveform inked median ${ms(full.inked)}`);
  console.log(`editor_screen: same segments without recording (editor and toolbars, no waveform): median ${ms(textOnly.shown)}`);
  console.log(`editor_screen: ratio screen/editor-only ${(full.shown / textOnly.shown).toFixed(2)}x, inked/editor-only ${(full.inked / textOnly.shown).toFixed(2)}x (goal within 1.5x)`);
} finally {
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
