// Where the editor mends window test clicks: the same data root served to
// Chromium at the window's size gives the recent-file row of the file, the
// sidebar's fold button, the text of each transcript row, the editor's way
// back and the file's open button in the project's files.
// Usage: node window_editor_mends_coords.mjs XDG_DATA_HOME FILE_ID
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
  await page.locator('.cm-editor[data-transcript-editor-core="1"]').waitFor();
  await page.waitForTimeout(400);
  const out = { open, fold };
  // The text of a row, a little right of its start: a click there is a click in the row.
  const lines = Math.min(9, await page.locator('.cm-line').count());
  for (let i = 0; i < lines; i += 1) {
    const b = await page.locator('.cm-line').nth(i).boundingBox();
    out[`line${i}`] = [Math.round(b.x + 120), Math.round(b.y + b.height / 2)];
  }
  const backButton = page.getByRole('button', { name: '返回项目文件列表' });
  out.back = await centre(backButton);
  await backButton.click();
  out.reopen = await centre(page.locator(`.library-file[data-file-id="${fileId}"] .library-file__open`));
  console.log(JSON.stringify(out));
} finally {
  await browser.close();
  await served.stop();
}
