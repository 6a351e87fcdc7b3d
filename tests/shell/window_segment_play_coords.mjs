// Where the segment playback window test clicks: the same data root served
// to Chromium at the window's size gives the recent-file row of the
// recording, the sidebar's fold button in the editor, and the ▷ of the
// transcript's second row.
// Usage: node window_segment_play_coords.mjs XDG_DATA_HOME FILE_ID
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../frontend/package.json'));
const { pathToFileURL } = require('node:url');
const support = await import(pathToFileURL(join(here, '../../frontend/e2e/support/velto.mjs')).href);
const [dataHome, fileId] = process.argv.slice(2);

const served = await support.startServed({ env: { XDG_DATA_HOME: dataHome } });
if (served.skipped !== undefined) {
  console.error(served.skipped);
  process.exit(2);
}
// The window starts as a new user sees it, with the onboarding checklist shown.
const browser = await support.launchChromium({ onboarding: true });
const centre = async (locator) => {
  await locator.waitFor();
  const b = await locator.boundingBox();
  return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];
};
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(served.url);
  await page.waitForSelector('[data-app-frame]');
  const row = page.locator(`.ledger-row[data-file-id="${fileId}"] .ledger-row__open`);
  const open = await centre(row);
  await row.click();
  const foldButton = page.getByRole('button', { name: '折叠侧栏' });
  const fold = await centre(foldButton);
  await foldButton.click();
  await page.locator('.waveform-stage--ready').waitFor({ timeout: 20_000 });
  await page.locator('.cm-line').nth(1).hover();
  const play = await centre(page.locator('.cm-transcript-play-button[data-cm-segment-play-idx="1"]'));
  console.log(JSON.stringify({ open, fold, play }));
} finally {
  await browser.close();
  await served.stop();
}
