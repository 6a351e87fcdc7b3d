import { describe, expect, it } from 'vitest';
import type { AsrSetupReport } from '../ipc/types/asr';
import type { LocalRuntimeDiagnose } from '../ipc/types/localRuntime';
import { runtimeDiagnose as diag, setupReport as report, type DeepPartial } from '../../../testing/localRuntimeFixtures';
import { buildSetupStepsFromReport, NO_SETUP_OVERLAY, setupOutcomeFromReport, type SetupStepsOverlay } from './asrSetupContract';
import { buildRuntimeInstallPresentation } from './localAsrSetupWizardPresentation';
import { resolveSetupWizardToast } from './setupWizardToastPolicy';

const warm = { healthReachable: true, funasrImportOk: true, funasrReady: true };
const step = (r: AsrSetupReport, id: string, o: SetupStepsOverlay = NO_SETUP_OVERLAY) => {
  const s = buildSetupStepsFromReport(r, o).find((x) => x.id === id)!;
  return [s.status, s.detail];
};

describe('wizard steps from a diagnosis report', () => {
  it.each<[string, DeepPartial<AsrSetupReport>, [string, string]]>([
    ['a corrupt companion package', { sidecarIntegrity: 'corrupt', portStatus: 'foreign', blockingIssue: 'x' }, ['error', '内置侧车包损坏']],
    ['a foreign port with a blocking issue and no detail', { portStatus: 'foreign', blockingIssue: '8741 被占用' }, ['error', '8741 端口冲突']],
    ['a foreign port with its detail', { portStatus: 'foreign', portDetail: 'python3 占用 8741', blockingIssue: 'b' }, ['error', 'python3 占用 8741']],
    ['a foreign port without a blocking issue', { portStatus: 'foreign' }, ['pending', '待启动或端口占用']],
    ['the supervisor seeing a foreign port', { supervisor: { portStatus: 'foreign' } }, ['pending', '待启动或端口占用']],
    ['a reachable companion', { health: warm }, ['skipped', '侧车进程已连接']],
    ['a reachable service without an installation companion', { bundledAvailable: false, health: warm }, ['skipped', 'ASR 服务已连接']],
    ['a warming companion', { supervisor: { phase: 'warming' } }, ['running', '侧车预热中']],
    ['a companion stopped by a failed launch', { supervisor: { phase: 'stopped', lastErrorCode: 'child_exited' } }, ['error', '侧车进程在就绪前退出。']],
    ['a degraded companion without a code', { supervisor: { phase: 'degraded' } }, ['error', '侧车降级']],
    ['an external companion', { supervisor: { phase: 'unmanaged' } }, ['skipped', '外置 / 开发侧车']],
    ['an idle installation companion', {}, ['pending', '侧车未启动']],
    ['no companion package at all', { bundledAvailable: false }, ['skipped', '无内置侧车包']],
  ])('sidecar step for %s', (_name, r, expected) => {
    expect(step(report(r), 'sidecar')).toEqual(expected);
  });

  it.each<[string, DeepPartial<AsrSetupReport>, Partial<SetupStepsOverlay>, [string, string]]>([
    ['the runtime up, nothing cached (pack)', { health: warm }, {}, ['pending', '待从安装包复制']],
    ['the runtime up, nothing cached (download)', { health: warm }, { packTarget: false }, ['pending', '待下载模型']],
    ['the main model without VAD', { health: { ...warm, funasrDefaultModelCached: true } }, {}, ['error', 'VAD 模型未完成']],
    ['low disk', { health: warm, diskLow: true }, {}, ['error', '磁盘空间不足']],
    ['no runtime yet', {}, {}, ['pending', '待 FunASR 就绪']],
    ['the report saying ready', { health: { ...warm, selectedModelReady: true } }, {}, ['ok', '当前所选模型已就绪']],
    ['a fresh verdict overriding the report', { health: { ...warm, selectedModelReady: true } }, { selectedModelReady: false }, ['pending', '待从安装包复制']],
    ['a running download', { health: warm }, { prepareBusy: true, prepareWizardDetail: '正在下载模型（40%）' }, ['running', '正在下载模型（40%）']],
    ['a cancelling download', { health: warm }, { prepareBusy: true, prepareCancelling: true, packTarget: false }, ['running', '正在取消下载…']],
    ['a cached selection the companion does not run', { health: warm }, { packTarget: false, selectedModelReady: false, selectionCachedNotApplied: true }, ['pending', '已缓存，待「应用并重启侧车」']],
  ])('model step for %s', (_name, r, o, expected) => {
    expect(step(report(r), 'model', { ...NO_SETUP_OVERLAY, ...o })).toEqual(expected);
  });

  it.each<[DeepPartial<AsrSetupReport>, Partial<SetupStepsOverlay>, string]>([
    [{ supervisor: { lrcInstallPhase: 'downloading' } }, {}, 'LRC 安装中：downloading'],
    [{ supervisor: { preparePhase: 'stale' } }, {}, '内置模型复制可能卡住'],
    [{ supervisor: { preparePhase: 'stale', prepareJobId: 'j7' } }, { packTarget: false }, '模型下载可能卡住（j7）'],
    [{ supervisor: { preparePhase: 'running' } }, { packTarget: false }, '模型下载中'],
    [{ supervisor: { preparePhase: 'done' } }, {}, '模型准备：done'],
    [{}, {}, '8741 空闲'],
    [{ summaryLines: [] }, {}, '诊断完成'],
  ])('diagnose detail %#', (r, o, detail) => {
    expect(step(report(r), 'diagnose', { ...NO_SETUP_OVERLAY, ...o })).toEqual(['ok', detail]);
  });

  it('health: reachable with the runtime, reachable without it, unreachable', () => {
    expect(step(report({ health: warm }), 'health')).toEqual(['ok', 'FunASR 运行时已加载（不含模型权重）']);
    expect(step(report({ health: { healthReachable: true } }), 'health')).toEqual(['error', 'FunASR 未就绪']);
    expect(step(report(), 'health')).toEqual(['pending', '待检测']);
  });

  it.each<[string, DeepPartial<AsrSetupReport>, Partial<SetupStepsOverlay>, string]>([
    ['ready', { health: { ...warm, selectedModelReady: true } }, {}, 'ready'],
    ['ready but a preparation runs', { health: { ...warm, selectedModelReady: true } }, { prepareBusy: true }, 'idle'],
    ['blocked', { blockingIssue: '8741 被占用', sidecarIntegrity: 'corrupt' }, {}, 'blocked'],
    ['corrupt', { sidecarIntegrity: 'corrupt' }, {}, 'error'],
    ['reachable without runtime', { health: { healthReachable: true } }, {}, 'error'],
    ['nothing yet', {}, {}, 'idle'],
  ])('outcome %s', (_name, r, o, outcome) => {
    expect(setupOutcomeFromReport(report(r), { ...NO_SETUP_OVERLAY, ...o })).toBe(outcome);
  });

  it('marks done only when the selected model is ready', () => {
    expect(step(report({ health: { ...warm, selectedModelReady: true } }), 'done')).toEqual(['ok', '可开始转写']);
    expect(step(report({ health: warm }), 'done')[0]).toBe('pending');
  });
});

const present = (d: LocalRuntimeDiagnose, externalReady = false, busy = false) => buildRuntimeInstallPresentation({ diag: d, externalReady, busy });

describe('runtime block', () => {
  it('offers the manual installation notes when no manifest is configured and nothing is installed', () => {
    const p = present(diag({ manifestConfigured: false, manifestStatus: 'missing', blockingIssue: '未配置应用内侧车下载源。' }));
    expect(p.primaryAction).toBe('manual');
    expect(p.shortStatus).toBe('应用内不可用');
    expect(p.statusLine).toBe('未配置应用内侧车下载源。');
    expect(p.flagged).toBe(true);
  });

  it('shows download bytes as "512 MiB / 1.0 GiB · 50%" and the other phases by name', () => {
    const downloading = present(diag({ install: { phase: 'downloading', message: '正在下载 1.2.0', downloadedBytes: 512 * 1024 ** 2, totalBytes: 1024 ** 3 } }));
    expect(downloading.progress).toEqual({ label: '512 MiB / 1.0 GiB · 50%', percent: 50 });
    expect(downloading).toMatchObject({ running: true, shortStatus: '安装中', statusLine: '正在下载 1.2.0', primaryAction: 'download', flagged: true });
    expect(downloading.maintenance).toEqual({ revalidate: false, clear: false, restore: false });
    expect(present(diag({ install: { phase: 'downloading' } })).progress).toEqual({ label: '下载中…', percent: 0 });
    expect(present(diag({ install: { phase: 'installing' } })).progress).toEqual({ label: '解压安装中…', percent: 50 });
    expect(present(diag({ install: { phase: 'verifying' } })).progress).toEqual({ label: '验证中…', percent: 50 });
  });

  it('keeps a failed upgrade apart from a failed install', () => {
    const p = present(
      diag({
        availableVersion: '1.3.0',
        install: { phase: 'error', error: 'sha256 mismatch' },
        installed: { status: 'installed', version: '1.2.0', executablePath: '/x/velto-asr', previousVersion: '1.1.0' },
      }),
    );
    expect(p.statusLine).toBe('升级失败，仍保留 1.2.0');
    expect(p.alert).toBe('升级未生效：sha256 mismatch');
    expect(p.lines).toContain('可升级至 1.3.0');
    expect(p.maintenance).toEqual({ revalidate: true, clear: true, restore: true });
    expect(present(diag({ installed: { status: 'installed', version: '1.2.0' } }), false, true).maintenance).toEqual({ revalidate: false, clear: false, restore: false });
  });

  it('reads as "使用当前侧车" when another companion already serves, without opening itself', () => {
    const p = present(diag({ availableVersion: '1.2.0' }), true);
    expect(p).toMatchObject({
      shortStatus: '使用当前侧车',
      statusLine: '转写由安装包内置侧车或本机 8741 服务提供；应用数据组件未安装。',
      lines: ['可将侧车安装到应用数据目录，便于 OTA 升级与损坏后自助修复。', 'catalog 可升级至 1.2.0'],
      alert: null,
      flagged: false,
      primaryAction: 'download',
    });
    const blocked = present(diag({ manifestStatus: 'signature_invalid', manifestIssue: '签名无效' }), true);
    expect(blocked.lines[0]).toBe('应用内下载源暂不可用；当前转写不依赖应用数据侧车。');
    expect(blocked.primaryAction).toBeNull();
  });

  it('a manifest that could not be fetched is a quiet line, never an alert that opens the block', () => {
    const offline = { manifestStatus: 'error', manifestIssue: '无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。' };
    const withCompanion = present(diag(offline), true);
    expect([withCompanion.alert, withCompanion.flagged]).toEqual([null, false]);
    const alone = present(diag(offline));
    expect(alone.alert).toBeNull();
    expect(alone.lines).toContain(offline.manifestIssue);
    const installed = present(diag({ ...offline, installed: { status: 'installed', version: '1.2.0' } }));
    expect([installed.alert, installed.flagged]).toEqual([null, false]);
    expect(installed.lines).toContain(`下载/升级已阻止：${offline.manifestIssue}`);
  });

  it('states corruption, the disk need, the signing key and a failed verification', () => {
    const p = present(
      diag({
        manifestStatus: 'signature_invalid',
        manifestIssue: '签名无效',
        manifestSignatureKeyId: 'K1',
        requiredDiskBytes: 2 * 1024 ** 3,
        freeDiskBytes: 300 * 1024 ** 2,
        installed: { status: 'corrupt', lastVerifyError: 'missing file' },
      }),
    );
    expect(p.shortStatus).toBe('损坏');
    expect(p.statusLine).toBe('组件损坏，请下载 / 修复或恢复上一版本。');
    expect(p.lines).toEqual(['安装约需 2.0 GiB，可用 300 MiB', '签名 key：K1']);
    expect(p.alert).toBe('签名无效 验证失败：missing file');
    expect(p.primaryAction).toBe('manual');
  });
});

describe('wizard toasts', () => {
  it.each<[Parameters<typeof resolveSetupWizardToast>[0], ReturnType<typeof resolveSetupWizardToast>]>([
    [{ message: '一键准备完成，可直接开始转写。', outcome: 'ready', preparing: false, blockReason: null }, { variant: 'success', message: '一键准备完成，可直接开始转写。' }],
    [{ message: '一键准备完成，可直接开始转写。', outcome: 'ready', preparing: false, blockReason: '本机 ASR 运行时安装中，暂不可转写。' }, { variant: 'warning', message: '本机 ASR 运行时安装中，暂不可转写。' }],
    [{ message: '8741 端口冲突', outcome: 'blocked', preparing: false, blockReason: null }, { variant: 'error', message: '8741 端口冲突' }],
    [{ message: 'x', outcome: 'error', preparing: true, blockReason: null }, null],
    [{ message: '', outcome: 'error', preparing: false, blockReason: null }, null],
  ])('%#', (input, out) => {
    expect(resolveSetupWizardToast(input)).toEqual(out);
  });
});
