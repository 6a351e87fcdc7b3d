// In-app updates in the real application and Chromium: the build's
// update-test program (it trusts this build tree's test key and the test
// server's name) runs from a portable installation in served mode; a fake
// HTTPS update server on loopback (test CA) offers 9.9.9, whose package is
// signed with Debian's minisign. The launch check offers it with the notes
// cut to 500 characters; a tampered package is refused with the signature
// text and the program stays byte for byte; a running version below 0.1.2
// asks the server nothing.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTestCa, startHttpsServer, type FakeServer } from './support/fakePeers.mjs';
import { launchChromium, repoRoot, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const UPDATE_HOST = 'updates.velto.test';
const PACKAGE_PATH = '/velto/velto-desktop-9.9.9-linux-x86_64.tar.gz';
const updateProgram = process.env.VELTO_DESKTOP_UPDATETEST_BIN ?? join(repoRoot, 'build/bin/velto-desktop-updatetest');
const keyDir = process.env.VELTO_UPDATE_TEST_KEY_DIR ?? join(repoRoot, 'build/updater-test-key');
const haveMinisign = (() => {
  try {
    execFileSync('minisign', ['-v'], { stdio: 'pipe' });
    return true;
  } catch {
    return false;
  }
})();
const available = existsSync(updateProgram) && existsSync(join(keyDir, 'velto-update-test.key')) && haveMinisign;
if (!available) console.warn('[e2e] update tests skipped: the update-test program, its key or minisign is missing');

const sha256 = (file: string) => execFileSync('sha256sum', [file], { encoding: 'utf8' }).slice(0, 64);
const NOTES = '本次更新：'.repeat(120); // 600 characters

interface Ctx {
  dir: string;
  exe: string;
  server: FakeServer;
  hits: { manifest: number; package: number };
  app: ServedApp;
  browser: ServedBrowser;
  page: Page;
}
let ctx: Ctx;

const dialog = () => ctx.page.locator('[data-panel-id="app-update-confirm-v1"]');
const toast = () => ctx.page.locator('.toast__message');

/** A portable installation of the update-test program, with the library modules it opens (libcurl's among them). */
function portableTree(root: string, extraBytes = ''): string {
  const lib = join(root, 'lib', 'velto-desktop');
  mkdirSync(join(root, 'bin'), { recursive: true });
  mkdirSync(lib, { recursive: true });
  const exe = join(root, 'bin', 'velto-desktop');
  copyFileSync(updateProgram, exe);
  if (extraBytes) writeFileSync(exe, extraBytes, { flag: 'a' });
  chmodSync(exe, 0o755);
  const built = dirname(updateProgram);
  for (const name of readdirSync(built).filter((n) => /^libvelto-.*\.so$/.test(n))) copyFileSync(join(built, name), join(lib, name));
  writeFileSync(join(lib, 'portable-installation.txt'), 'portable\n');
  return exe;
}

describe.skipIf(!available)('in-app updates in Chromium', () => {
  beforeAll(async () => {
    const dir = mkdtempSync(join(tmpdir(), 'velto-e2e-update-'));
    const exe = portableTree(join(dir, 'Velto'));
    // 9.9.9: the same tree with a program that differs in its bytes, signed, then tampered with.
    portableTree(join(dir, 'stage', 'velto-desktop-9.9.9-linux-x86_64'), '\0velto 9.9.9');
    const pkg = join(dir, 'package.tar.gz');
    execFileSync('tar', ['-C', join(dir, 'stage'), '-czf', pkg, 'velto-desktop-9.9.9-linux-x86_64']);
    execFileSync('minisign', ['-S', '-s', join(keyDir, 'velto-update-test.key'), '-m', pkg, '-x', `${pkg}.minisig`, '-t', 'velto update test'], { stdio: 'pipe' });
    const signature = Buffer.from(readFileSync(`${pkg}.minisig`)).toString('base64');
    const tampered = Buffer.from(readFileSync(pkg));
    tampered[Math.floor(tampered.length / 3)]! ^= 0x20;
    const manifest = {
      version: '9.9.9',
      notes: NOTES,
      pub_date: '2026-02-01T08:00:00Z',
      platforms: { 'linux-x86_64': { url: `https://${UPDATE_HOST}${PACKAGE_PATH}`, signature } },
    };
    const hits = { manifest: 0, package: 0 };
    const ca = makeTestCa(join(dir, 'ca'), [UPDATE_HOST]);
    const server = await startHttpsServer(ca, (req) => {
      if (req.url === '/velto/latest.json') {
        hits.manifest += 1;
        return { json: manifest };
      }
      if (req.url === PACKAGE_PATH) {
        hits.package += 1;
        return { body: tampered, type: 'application/gzip' };
      }
      return { status: 404, body: 'not found' };
    });
    const app = await startServed({
      binary: exe,
      env: { VELTO_TEST_EXTRA_CA_FILE: ca.caPem, VELTO_TEST_CONNECT_TO: `${UPDATE_HOST}:443:127.0.0.1:${server.port}` },
    });
    if (app.skipped !== undefined) throw new Error(app.skipped);
    const browser = await launchChromium({ realUpdateCheck: true });
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    ctx = { dir, exe, server, hits, app, browser, page };
  });

  afterAll(async () => {
    if (!ctx) return;
    await ctx.browser.close();
    await ctx.app.stop();
    await ctx.server.close();
    rmSync(ctx.dir, { recursive: true, force: true });
  });

  it('offers 9.9.9 at launch with the notes cut to 500 characters', async () => {
    await ctx.page.goto(ctx.app.url);
    await dialog().waitFor({ timeout: 30_000 });
    expect(await dialog().locator('.floating-panel__title').textContent()).toBe('发现新版本');
    expect(await dialog().locator('.dialog-body p').textContent()).toBe('新版本 9.9.9 已发布。确认后将下载更新包、验签并安装，完成后应用会自动重启。');
    const notes = (await dialog().locator('.app-update__notes').textContent()) ?? '';
    expect(Array.from(notes)).toHaveLength(500);
    expect(NOTES.startsWith(notes)).toBe(true);
    expect(ctx.hits.manifest).toBe(1);
    await ctx.page.screenshot({ path: join(tmpdir(), 'velto-e2e-update-offer.png') });
  });

  it('refuses a tampered package with the signature text and leaves the program as it was', async () => {
    const before = sha256(ctx.exe);
    await dialog().getByRole('button', { name: '下载并安装' }).click();
    await expect.poll(() => toast().textContent(), { timeout: 30_000 }).toBe('更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。');
    expect(ctx.hits.package).toBe(1);
    expect(sha256(ctx.exe)).toBe(before);
    // The dialog stays for another try; "稍后" closes it.
    expect(await dialog().getByRole('button', { name: '下载并安装' }).isEnabled()).toBe(true);
    await dialog().getByRole('button', { name: '稍后' }).click();
    await dialog().waitFor({ state: 'detached' });
  });

  it('asks the server nothing when the running version is below 0.1.2, and About says why', async () => {
    const { page } = ctx;
    await page.route('**/__ipc/app_build_info', async (route) => {
      const res = await route.fetch();
      const info = (await res.json()) as Record<string, unknown>;
      await route.fulfill({ response: res, json: { ...info, version: '0.1.1' } });
    });
    const before = { ...ctx.hits };
    await page.reload();
    await page.waitForSelector('[data-app-frame]');
    await page.keyboard.press('Control+Comma');
    const panel = page.locator('[data-panel-id="environment-v3"]');
    await panel.locator('.env-nav__item', { hasText: '关于' }).click();
    const unsupported = '当前版本不支持应用内更新。请从 GitHub Release 手动安装 0.1.2 或更高版本后再使用「检查更新」。';
    await panel.getByText(unsupported).waitFor();
    await panel.getByRole('button', { name: '检查更新' }).click();
    await expect.poll(() => toast().textContent()).toBe(unsupported);
    expect(await dialog().count()).toBe(0);
    expect(ctx.hits).toEqual(before);
    await page.unroute('**/__ipc/app_build_info');
  });
});
