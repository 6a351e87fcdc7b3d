// The wizard's diagnosis: the back end's report and the runtime installer's
// state read together, the step list rebuilt from them. One diagnosis runs
// at a time; a caller that arrives meanwhile shares it, its options merged.
import { isReleaseBuild, isShellRuntime } from '../../../config/env';
import { asrSetupDiagnose } from '../ipc/asrApi';
import type { AsrSetupReport } from '../ipc/types/asr';
import { buildSetupStepsFromReport, setupOutcomeFromReport, type SetupStepsOverlay } from '../services/asrSetupContract';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { initialSetupSteps, type PrepareModelStore } from '../stores/prepareModelStore';
import type { SetupDiagnoseOptions } from '../contracts/asr';
import type { AsrSetupOutcome, AsrSetupStep } from '../services/asrSetupSteps';

export interface SetupDiagnoseDeps {
  store: PrepareModelStore;
  refreshLocalRuntimeDiagnose(): Promise<unknown>;
  overlay(): SetupStepsOverlay;
}

/**
 * The diagnosis, and `restyle`: the step list and outcome of the last report
 * built again with a fresh overlay, for a change the report does not see (a
 * model chosen, applied or imported; a preparation's progress).
 */
export type SetupDiagnose = ((o?: SetupDiagnoseOptions) => Promise<AsrSetupReport | null>) & { restyle(): void };

export function createSetupDiagnose(deps: SetupDiagnoseDeps): SetupDiagnose {
  const { store } = deps;
  let running: Promise<AsrSetupReport | null> | null = null;
  let merged: Required<SetupDiagnoseOptions> = { resetSteps: true, touchUi: true, skipLocalRuntimeDiagnose: false, background: false };
  // What the last diagnosis itself wrote: a later diagnosis, even a
  // background one, replaces its own answer (never a wizard action's), so a
  // line from before the engine became ready does not stay.
  let ownSteps = store.getState().setupSteps;
  let ownLine = { message: store.getState().setupMessage, outcome: store.getState().setupOutcome };
  const lineIsOwn = () => {
    const st = store.getState();
    return st.setupMessage === ownLine.message && st.setupOutcome === ownLine.outcome;
  };
  const writeLine = (setupMessage: string, setupOutcome: AsrSetupOutcome) => {
    store.setState({ setupMessage, setupOutcome, quietSetupMessage: merged.background ? setupMessage : null });
    ownLine = { message: setupMessage, outcome: setupOutcome };
  };
  const writeSteps = (setupSteps: AsrSetupStep[]) => {
    store.setState({ setupSteps });
    ownSteps = setupSteps;
  };

  const run = async (): Promise<AsrSetupReport | null> => {
    // A one-click run owns the step list while it runs.
    const mayReset = () => {
      const st = store.getState();
      return !st.setupBusy && (merged.resetSteps || st.setupSteps === ownSteps);
    };
    // The same holds for the message line; and a wizard action that ended while
    // this diagnosis ran keeps its answer (the line is no longer the one cleared here).
    // A diagnosis the user did not ask for clears only its own line: the start-up
    // one can end long after the page opened, when 「使用当前 8741 服务」 or
    // 「一键准备」 has already answered.
    const touched = merged.touchUi && !store.getState().setupBusy && (!merged.background || lineIsOwn());
    const mayTouch = () => {
      const st = store.getState();
      if (st.setupBusy) return false;
      if (touched && merged.touchUi) return st.setupOutcome === 'idle' && st.setupMessage === '';
      return lineIsOwn();
    };
    store.setState({ diagnoseBusy: true });
    if (touched) {
      store.setState({ portConflictAcknowledged: false });
      writeLine('', 'idle');
    }
    if (merged.resetSteps && mayReset()) {
      writeSteps(initialSetupSteps().map((s) => (s.id === 'diagnose' ? { ...s, status: 'running' as const, detail: '正在读取本机环境…' } : s)));
    }
    try {
      const [report] = await Promise.all([
        asrSetupDiagnose(),
        merged.skipLocalRuntimeDiagnose ? Promise.resolve(null) : deps.refreshLocalRuntimeDiagnose(),
      ]);
      store.setState({ setupReport: report });
      const overlay = deps.overlay();
      if (mayTouch()) writeLine(report.blockingIssue ?? '', setupOutcomeFromReport(report, overlay));
      if (mayReset()) writeSteps(buildSetupStepsFromReport(report, overlay));
      return report;
    } catch (err) {
      const text = failureText(err);
      const tail = isReleaseBuild() ? '请完全退出应用后重新打开；仍失败请重新安装最新版本。' : '请重启开发外壳后重试。';
      store.setState({ setupReport: null });
      writeLine(`诊断失败：${text}。${tail}`, 'error');
      if (mayReset()) {
        writeSteps(
          store
            .getState()
            .setupSteps.map((x) => (x.id === 'diagnose' ? { ...x, status: 'error' as const, detail: Array.from(text).slice(0, 120).join('') } : x)),
        );
      }
      return null;
    } finally {
      store.setState({ diagnoseBusy: false });
    }
  };

  // Only the diagnosis's own list and line follow: a wizard action's answer stays.
  const restyle = () => {
    const st = store.getState();
    if (running || st.setupBusy || !st.setupReport || st.setupSteps !== ownSteps) return;
    const overlay = deps.overlay();
    const steps = buildSetupStepsFromReport(st.setupReport, overlay);
    if (JSON.stringify(steps) !== JSON.stringify(st.setupSteps)) writeSteps(steps);
    if (!lineIsOwn()) return;
    const outcome = setupOutcomeFromReport(st.setupReport, overlay);
    if (outcome !== st.setupOutcome) {
      store.setState({ setupOutcome: outcome });
      ownLine = { ...ownLine, outcome };
    }
  };

  const diagnose = (o: SetupDiagnoseOptions = {}) => {
    if (!isShellRuntime()) {
      store.setState({ setupReport: null });
      writeLine('浏览器预览无法运行环境诊断，请在桌面应用中使用。', 'error');
      return Promise.resolve(null);
    }
    const want = {
      resetSteps: o.resetSteps ?? true,
      touchUi: o.touchUi ?? true,
      skipLocalRuntimeDiagnose: o.skipLocalRuntimeDiagnose ?? false,
      background: o.background ?? false,
    };
    if (running) {
      merged = {
        resetSteps: merged.resetSteps && want.resetSteps,
        touchUi: merged.touchUi && want.touchUi,
        skipLocalRuntimeDiagnose: merged.skipLocalRuntimeDiagnose || want.skipLocalRuntimeDiagnose,
        background: merged.background && want.background,
      };
      return running;
    }
    merged = want;
    running = run().finally(() => {
      running = null;
    });
    return running;
  };
  return Object.assign(diagnose, { restyle });
}
