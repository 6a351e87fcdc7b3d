// Bench: the home screen and the project library against a library of 200
// projects and 2,000 files, in the real application (served mode) and
// Debian's Chromium; the reference is the same command round trips made with
// curl against the same server in the same run.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { defaultBinary } from './support/velto.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const PROJECTS = 200;
const FILES_PER_PROJECT = 10;
const RUNS = 20;

const served = await servedOrSkip('workspace_library');
console.log(driverLine('workspace_library', UNDRIVEN_MODE));

/** Builds the library through one `velto-desktop invoke -` process. */
async function buildLibrary() {
  const fixtures = mkdtempSync(join(tmpdir(), 'velto-bench-lib-'));
  const child = spawn(defaultBinary, ['invoke', '-'], {
    env: { ...process.env, XDG_DATA_HOME: served.dataHome, VELTO_SKIP_BUNDLED_ASR: '1', VELTO_TEST_NO_COMPANION: '1' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let buffered = '';
  const waiting = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    buffered += d;
    let nl;
    while ((nl = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      const msg = JSON.parse(line);
      if (msg.type) continue;
      waiting.shift()(msg);
    }
  });
  const call = (cmd, args) =>
    new Promise((resolve, reject) => {
      waiting.push((msg) => ('ok' in msg ? resolve(msg.ok) : reject(new Error(`${cmd}: ${JSON.stringify(msg.err)}`))));
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  const ids = [];
  for (let p = 0; p < PROJECTS; p += 1) {
    const project = await call('create_empty_project', { name: `项目 ${String(p + 1).padStart(3, '0')}` });
    ids.push(project.id);
    for (let f = 0; f < FILES_PER_PROJECT; f += 1) {
      const src = join(fixtures, `访谈-${p}-${f}.txt`);
      writeFileSync(src, `第 ${p} 个项目的第 ${f} 个文件。\n第二句。\n`);
      await call('import_transcript_to_project', { projectId: project.id, srcPath: src, targetFileId: null });
    }
  }
  child.stdin.end();
  await new Promise((r) => child.once('exit', r));
  rmSync(fixtures, { recursive: true, force: true });
  return ids;
}

function curlRoundTrips(requests) {
  // One curl process, the requests one after another on one connection.
  const args = ['-s', '-o', '/dev/null'];
  requests.forEach(([cmd, body], i) => {
    if (i > 0) args.push('--next', '-s', '-o', '/dev/null');
    args.push('-H', `X-Velto-Token: ${served.token}`, '-H', 'Content-Type: application/json', '--data-binary', body, `${served.origin}/__ipc/${cmd}`);
  });
  const t0 = performance.now();
  execFileSync('curl', args);
  return performance.now() - t0;
}

// In the new document from its start: the frame after the first "最近" row
// appears, relative to the navigation's start.
function homePainted() {
  return new Promise((resolve) => {
    const seen = () => {
      if (!document.querySelector('.ledger-rows .ledger-row')) return false;
      window.__veltoBench.painted().then(resolve);
      return true;
    };
    new MutationObserver((_, obs) => {
      if (seen()) obs.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
}

const browser = await launchUndriven();
try {
  const t0 = performance.now();
  const ids = await buildLibrary();
  console.log(`workspace_library: library of ${PROJECTS} projects and ${PROJECTS * FILES_PER_PROJECT} files built in ${(performance.now() - t0) / 1000 | 0} s`);

  const page = await browser.open(served.url, () => !!document.querySelector('[data-app-frame]'));
  const home = [];
  for (let i = 0; i < RUNS + 2; i += 1) {
    await page.navigate(served.url, { probe: homePainted });
    const t = await page.result();
    if (i >= 2) home.push(t); // two warm-up loads
    if (process.env.VELTO_BENCH_TRACE && i === RUNS + 1) {
      console.log(`last load painted at ${Math.round(t)} ms; its requests [name, start, end]:`);
      console.log(JSON.stringify(await page.evaluate(() => performance.getEntriesByType('resource').map((e) => [e.name.replace(/^.*\//, ''), Math.round(e.startTime), Math.round(e.responseEnd)]))));
    }
  }

  const allTab = async () => {
    await page.waitFor(() => !!window.__veltoBench.tab('所有'));
    await page.evaluate(() => window.__veltoBench.tab('所有').click());
    await page.waitFor(() => !!document.querySelector('.library-projects [data-library-project-id]'));
  };
  await allTab();
  const expand = [];
  const projectsOnPage = await page.evaluate(() =>
    [...document.querySelectorAll('.library-projects [data-library-project-id]')].map((e) => e.getAttribute('data-library-project-id')),
  );
  for (let i = 0; i < RUNS + 2; i += 1) {
    const id = projectsOnPage[i % projectsOnPage.length];
    const t = await page.measure(
      (pid) =>
        new Promise((resolve) => {
          const sel = `.library-projects [data-library-project-id="${pid}"] .library-file`;
          const btn = document.querySelector(`.library-projects [data-library-project-id="${pid}"] .library-project__toggle`);
          const start = performance.now();
          const obs = new MutationObserver(() => {
            if (document.querySelector(sel)) {
              obs.disconnect();
              window.__veltoBench.painted().then((end) => resolve(end - start));
            }
          });
          obs.observe(document.body, { childList: true, subtree: true });
          btn.click();
        }),
      id,
    );
    if (i >= 2) expand.push(t);
    // a fresh page drops the cached rows, so the next project opens from the back end
    await page.navigate(served.url, { probe: homePainted });
    await page.result();
    await allTab();
  }

  const newest = ids.slice(-20).map((id) => ['list_files', JSON.stringify({ projectId: id })]);
  const homeCurl = [];
  const expandCurl = [];
  for (let i = 0; i < RUNS; i += 1) {
    homeCurl.push(curlRoundTrips([['project_list', '{}'], ...newest]));
    expandCurl.push(curlRoundTrips([['list_files', JSON.stringify({ projectId: ids[i] })]]));
  }

  const h = median(home);
  const e = median(expand);
  const hc = median(homeCurl);
  const ec = median(expandCurl);
  console.log(`workspace_library: page load to "最近" painted, median of ${RUNS}: ${ms(h)} (goal under 300 ms)`);
  console.log(`workspace_library: project_list + 20 list_files with curl, median of ${RUNS}: ${ms(hc)}; ratio ${(h / hc).toFixed(2)} (goal within 3x)`);
  console.log(`workspace_library: click on a project to its first file page painted, median of ${RUNS}: ${ms(e)} (goal under 100 ms)`);
  console.log(`workspace_library: list_files with curl, median of ${RUNS}: ${ms(ec)}; ratio ${(e / ec).toFixed(2)} (goal within 3x)`);
} finally {
  await browser.close();
  await served.stop();
}
