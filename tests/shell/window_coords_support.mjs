// What the window tests' coordinate scripts share: the data root the window
// will use, served to Chromium at the window's size (1280x800, with the
// onboarding checklist shown as a new user sees it), and the centre of an
// element on that page. `measure(page)` returns the positions; they are
// printed as one line of JSON.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../frontend/package.json'));
const { pathToFileURL } = require('node:url');
const support = await import(pathToFileURL(join(here, '../../frontend/e2e/support/velto.mjs')).href);

export async function printWindowPositions(dataHome, measure) {
  const served = await support.startServed({ env: { XDG_DATA_HOME: dataHome } });
  if (served.skipped !== undefined) {
    console.error(served.skipped);
    process.exit(2);
  }
  const browser = await support.launchChromium({ onboarding: true });
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(served.url);
    await page.waitForSelector('[data-app-frame]');
    // The banner of the first readiness check moves the home screen down;
    // the window test clicks after it too.
    await page.waitForFunction(() => {
      const chips = document.querySelector('.status-chips')?.textContent ?? '';
      return chips !== '' && !chips.includes('检测中');
    }, null, { timeout: 15_000 }).catch(() => undefined);
    console.log(JSON.stringify(await measure(page)));
  } finally {
    await browser.close();
    await served.stop();
  }
}

export async function centre(locator) {
  await locator.waitFor();
  const b = await locator.boundingBox();
  return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];
}
