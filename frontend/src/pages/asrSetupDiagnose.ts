// The wizard's diagnosis: the back end's report and the runtime installer's
// state read together, the step list rebuilt from them. One diagnosis runs
// at a time; a caller that arrives meanwhile shares it, its options merged.
import { isReleaseBuild, isShellRuntime } from '../config/env';
import { asrSetupDiagnose } from '../ipc/asrApi';
import type { AsrSetupReport } from '../ipc/types/asr';
import { buildSetupStepsFromReport, setupOutcomeFromReport, type SetupStepsOverlay } from '../services/asr/asrSetupContract';
import { failureText } from '../services/ui/humanizeInvokeError';
import { initialSetupSteps, type PrepareModelStore } from '../stores/prepareModelStore';
import type { SetupDiagnoseOptions } from '../contracts/asr';

export interface SetupDiagnoseDeps {
  store: PrepareModelStore;
  refreshLocalRuntimeDiagnose(): Promise<unknown>;
  overlay(): SetupStepsOverlay;
}

export function createSetupDiagnose(deps: SetupDiagnoseDeps): (o?: SetupDiagnoseOptions) => Promise<AsrSetupReport | null> {
  const { store } = deps;
  let running: Promise<AsrSetupReport | null> | null = null;
  let merged: Required<SetupDiagnoseOptions> = { resetSteps: true, touchUi: true, skipLocalRuntimeDiagnose: false };

  const run = async (): Promise<AsrSetupReport | null> => {
    // A one-click run owns the step list while it runs.
    const mayReset = () => merged.resetSteps && !store.getState().setupBusy;
    // The same holds for the message line; and a wizard action that ended while
    // this diagnosis ran keeps its answer (the line is no longer the one cleared here).
    const touched = merged.touchUi && !store.getState().setupBusy;
    const mayTouch = () => {
      const st = store.getState();
      return touched && merged.touchUi && !st.setupBusy && st.setupOutcome === 'idle' && st.setupMessage === '';
    };
    store.setState({ diagnoseBusy: true });
    if (touched) store.setState({ portConflictAcknowledged: false, setupMessage: '', setupOutcome: 'idle' });
    if (mayReset()) {
      const steps = initialSetupSteps().map((s) => (s.id === 'diagnose' ? { ...s, status: 'running' as const, detail: '正在读取本机环境…' } : s));
      store.setState({ setupSteps: steps });
    }
    try {
      const [report] = await Promise.all([
        asrSetupDiagnose(),
        merged.skipLocalRuntimeDiagnose ? Promise.resolve(null) : deps.refreshLocalRuntimeDiagnose(),
      ]);
      store.setState({ setupReport: report });
      const overlay = deps.overlay();
      if (mayTouch()) store.setState({ setupMessage: report.blockingIssue ?? '', setupOutcome: setupOutcomeFromReport(report, overlay) });
      if (mayReset()) store.setState({ setupSteps: buildSetupStepsFromReport(report, overlay) });
      return report;
    } catch (err) {
      const text = failureText(err);
      const tail = isReleaseBuild() ? '请完全退出应用后重新打开；仍失败请重新安装最新版本。' : '请重启开发外壳后重试。';
      store.setState({ setupReport: null, setupOutcome: 'error', setupMessage: `诊断失败：${text}。${tail}` });
      if (mayReset()) {
        store.setState((s) => ({
          setupSteps: s.setupSteps.map((x) => (x.id === 'diagnose' ? { ...x, status: 'error' as const, detail: Array.from(text).slice(0, 120).join('') } : x)),
        }));
      }
      return null;
    } finally {
      store.setState({ diagnoseBusy: false });
    }
  };

  return (o = {}) => {
    if (!isShellRuntime()) {
      store.setState({ setupMessage: '浏览器预览无法运行环境诊断，请在桌面应用中使用。', setupOutcome: 'error', setupReport: null });
      return Promise.resolve(null);
    }
    const want = { resetSteps: o.resetSteps ?? true, touchUi: o.touchUi ?? true, skipLocalRuntimeDiagnose: o.skipLocalRuntimeDiagnose ?? false };
    if (running) {
      merged = {
        resetSteps: merged.resetSteps && want.resetSteps,
        touchUi: merged.touchUi && want.touchUi,
        skipLocalRuntimeDiagnose: merged.skipLocalRuntimeDiagnose || want.skipLocalRuntimeDiagnose,
      };
      return running;
    }
    merged = want;
    running = run().finally(() => {
      running = null;
    });
    return running;
  };
}
