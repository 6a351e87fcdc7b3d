// Where the window test clicks: the same data root served to Chromium at the
// window's size gives the centres of the recent-file row of recording A, the
// editor's way back, and recording B's open button in the project's files.
// Usage: node window_playback_coords.mjs XDG_DATA_HOME FILE_A FILE_B
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../frontend/package.json'));
const { pathToFileURL } = require('node:url');
const support = await import(pathToFileURL(join(here, '../../frontend/e2e/support/velto.mjs')).href);
const [dataHome, fileA, fileB] = process.argv.slice(2);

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
  const rowA = page.locator(`.ledger-row[data-file-id="${fileA}"] .ledger-row__open`);
  const a = await centre(rowA);
  await rowA.click();
  const backButton = page.getByRole('button', { name: '返回项目文件列表' });
  const back = await centre(backButton);
  await backButton.click();
  const b = await centre(page.locator(`.library-file[data-file-id="${fileB}"] .library-file__open`));
  console.log(JSON.stringify({ a, back, b }));
} finally {
  await browser.close();
  await served.stop();
}
