// Shared by the browser tests that run a companion on 127.0.0.1:8741 (in a
// network namespace of their own): the fake companion registered as the
// installation's companion program, the fake model hub, a speech recording
// and small page helpers.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from './velto.mjs';

export const fakeCompanionBinary = join(repoRoot, 'build/bin/fake_companion');
export const installationResources = join(repoRoot, 'build/bin/resources');
export const fakeModelHubScript = join(repoRoot, 'tests/fakes/fake_model_hub.py');
export const COMPANION = 'http://127.0.0.1:8741';
export const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';

/** /health of a companion with the Paraformer model loaded and ready. */
export const READY_COMPANION_HEALTH = {
  service: 'velto-asr',
  status: 'ok',
  transcription_mode: 'funasr',
  ffmpeg_ok: true,
  funasr_import_ok: true,
  funasr_ready: true,
  funasr_model_configured: true,
  funasr_model_id: PARAFORMER,
  funasr_loaded_model_id: '',
  funasr_language: 'zh',
  selected_model_ready: true,
  funasr_required_models_cached: true,
  model_memory_matches_config: true,
  funasr_device: 'cpu',
  funasr_device_source: 'auto',
};

/** True inside the private network namespace the test script sets up. */
export function inPrivateNetwork() {
  return process.env.VELTO_IN_NETNS === '1';
}

/** Starts a program that prints "listening <port>"; resolves with its port and a stop function. */
export function startListening(cmd, args, env = {}) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${cmd} did not start: ${out}`)), 10_000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({
          port: Number(m[1]),
          stop: () =>
            new Promise((r) => {
              if (child.exitCode !== null) return r();
              child.once('exit', () => r());
              child.kill('SIGTERM');
            }),
        });
      }
    });
    child.on('exit', (code) => reject(new Error(`${cmd} exited (${code}): ${out}`)));
  });
}

/**
 * A resource folder whose companion program is the fake companion; its
 * scenario file is read by every start of the program (the application
 * restarts its companion after a model switch).
 */
export function fakeCompanionResources(scenario) {
  const dir = mkdtempSync(join(tmpdir(), 'velto-fake-companion-'));
  const exeDir = join(dir, 'bundled-asr', 'velto-asr-sidecar');
  mkdirSync(exeDir, { recursive: true });
  symlinkSync(fakeCompanionBinary, join(exeDir, 'velto-asr-sidecar'));
  const scenarioPath = join(dir, 'scenario.json');
  const write = (s) => writeFileSync(scenarioPath, JSON.stringify(s));
  write(scenario);
  return { dir, scenarioPath, write, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function scriptCompanion(routes) {
  const r = await fetch(`${COMPANION}/__fake/script`, { method: 'PUT', body: JSON.stringify(routes) });
  if (!r.ok) throw new Error(`script refused: ${await r.text()}`);
}

export async function companionRequests() {
  try {
    const r = await fetch(`${COMPANION}/__fake/requests`);
    return r.ok ? await r.json() : [];
  } catch {
    return [];
  }
}

export async function clearCompanionRequests() {
  await fetch(`${COMPANION}/__fake/requests`, { method: 'DELETE' }).catch(() => undefined);
}

/** An English recording made by espeak-ng, cut or padded to `seconds`, 16 kHz mono. */
export function speechRecording(path, seconds) {
  const text = Array.from({ length: 60 }, (_, i) => `this is sentence number ${i + 1}. the weather is sunny and the children play in the park.`).join(' ');
  const raw = `${path}.22k.wav`;
  execFileSync('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', raw, text]);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-i', raw, '-af', `apad=whole_dur=${seconds}`, '-t', String(seconds), '-ar', '16000', '-ac', '1', path]);
  rmSync(raw, { force: true });
  return path;
}

export { invokeIn as invoke } from './velto.mjs';

/** Picks an option of a settings drop-down (the list opens below its trigger). */
export async function pickOption(page, label, option) {
  const box = page.getByRole('combobox', { name: new RegExp(`^${label}`) });
  await box.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  await box.click();
  await page.getByRole('option', { name: option }).click();
}

/**
 * On the open 本机 ASR page: chooses the English model the system ships,
 * English, and 「应用并重启侧车」; resolves once the companion runs it.
 */
export async function applyEnglishModel(page) {
  await pickOption(page, '所选模型', /PocketSphinx 英语（系统自带）/);
  await pickOption(page, '识别语言', '英语');
  await page.getByRole('button', { name: '应用并重启侧车' }).click();
  const message = page.locator('[data-apply-message]');
  const want = '侧车已切换为 PocketSphinx 英语（系统自带），可以开始转写。';
  for (let waited = 0; waited < 120_000; waited += 500) {
    if ((await message.textContent().catch(() => '')) === want) return;
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(`the companion did not switch to the English model: ${await message.textContent().catch(() => '')}`);
}

export function hasFakeCompanion() {
  return existsSync(fakeCompanionBinary);
}
