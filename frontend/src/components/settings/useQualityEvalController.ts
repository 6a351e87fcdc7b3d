// The quality page's state: the last and the baseline report, the runs,
// the import, the baseline and the correction-memory export.
import { useCallback, useEffect, useRef, useState } from 'react';
import { commandErrorMessage } from '../../ipc/commandError';
import {
  qualityExportCorrectionMemoryJsonl,
  qualityGetBaselineReport,
  qualityGetLastReport,
  qualityImportReportFile,
  qualityLastReportPath,
  qualityRunEval,
  qualitySetBaselineFromLast,
} from '../../ipc/qualityApi';
import type { QualityEvalReport } from '../../ipc/types/quality';
import { QUALITY_GATE_ITEM_ID } from '../../services/quality/qualityReportSummary';
import { savedFileLabel } from '../../services/ui/savedFileLabel';

export interface QualityEvalController {
  report: QualityEvalReport | null;
  baseline: QualityEvalReport | null;
  reportPath: string;
  busy: boolean;
  status: string;
  error: string;
  redactExport: boolean;
  setRedactExport(on: boolean): void;
  refresh(): Promise<void>;
  runFull(): Promise<void>;
  runGate(): Promise<void>;
  importReport(): Promise<void>;
  setBaseline(): Promise<void>;
  /** Asks first: the question stays pending until it is confirmed or cancelled. */
  requestCorrectionMemoryExport(): void;
  /** The pending question of the correction-memory export, or null. */
  exportQuestion: string | null;
  confirmCorrectionMemoryExport(): Promise<void>;
  cancelCorrectionMemoryExport(): void;
}

export const CORRECTION_EXPORT_REDACTED_QUESTION = '将导出脱敏 JSONL（仅保留字数，不含原文）。继续？';
export const CORRECTION_EXPORT_FULL_QUESTION = '将导出完整纠错记忆原文。仅用于本地分析，请勿分享未脱敏文件。继续？';

export const QUALITY_RUN_FULL_STATUS = '正在运行全量评测批跑（条目多时可较久；本机 ASR 须已就绪）…';
export const QUALITY_RUN_GATE_STATUS = '发版门禁：正在转写制控样例并计算术语命中（约 3～15 分钟，窗口可继续浏览但请勿重复点击）…';

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });

export function useQualityEvalController(): QualityEvalController {
  const [report, setReport] = useState<QualityEvalReport | null>(null);
  const [baseline, setBaseline] = useState<QualityEvalReport | null>(null);
  const [reportPath, setReportPath] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [redactExport, setRedactExport] = useState(true);
  // The redaction choice the question was asked for: a later tick of the box does not change it.
  const [pendingExport, setPendingExport] = useState<{ redact: boolean } | null>(null);
  const busyRef = useRef(false);
  const alive = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const [last, base, path] = await Promise.all([qualityGetLastReport(), qualityGetBaselineReport(), qualityLastReportPath()]);
      if (!alive.current) return;
      setReport(last);
      setBaseline(base);
      setReportPath(path);
    } catch (err) {
      if (alive.current) setError(commandErrorMessage(err));
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    return () => {
      alive.current = false;
    };
  }, [refresh]);

  const guarded = useCallback(async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (err) {
      if (alive.current) {
        setError(commandErrorMessage(err));
        setStatus('');
      }
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  }, []);

  const run = useCallback(
    (filterId: string | null, runningStatus: string) =>
      guarded(async () => {
        setStatus(runningStatus);
        await nextFrame();
        const result = await qualityRunEval({ filterId, hotwordsMode: 'manifest' });
        if (!alive.current) return;
        setReport(result.report);
        await refresh();
        setStatus(result.hadErrors ? '评测完成，部分条目失败（见下表）。' : '评测完成，全部条目成功。');
      }),
    [guarded, refresh],
  );

  const importReport = useCallback(
    () =>
      guarded(async () => {
        const imported = await qualityImportReportFile();
        if (!imported) {
          setStatus('');
          return;
        }
        setReport(imported);
        await refresh();
        setStatus('已导入评测报告。');
      }),
    [guarded, refresh],
  );

  const setBaselineFromLast = useCallback(
    () =>
      guarded(async () => {
        await qualitySetBaselineFromLast();
        await refresh();
        setStatus('已将当前报告设为回归基线。');
      }),
    [guarded, refresh],
  );

  const requestCorrectionMemoryExport = useCallback(() => {
    if (busyRef.current) return;
    setPendingExport({ redact: redactExport });
  }, [redactExport]);

  const confirmCorrectionMemoryExport = useCallback(async () => {
    const pending = pendingExport;
    if (!pending) return;
    setPendingExport(null);
    await guarded(async () => {
      const path = await qualityExportCorrectionMemoryJsonl(pending.redact);
      if (path) setStatus(pending.redact ? `已导出脱敏纠错记忆 JSONL：${savedFileLabel(path)}` : `已导出纠错记忆 JSONL：${savedFileLabel(path)}`);
    });
  }, [guarded, pendingExport]);

  return {
    report,
    baseline,
    reportPath,
    busy,
    status,
    error,
    redactExport,
    setRedactExport,
    refresh,
    runFull: () => run(null, QUALITY_RUN_FULL_STATUS),
    runGate: () => run(QUALITY_GATE_ITEM_ID, QUALITY_RUN_GATE_STATUS),
    importReport,
    setBaseline: setBaselineFromLast,
    requestCorrectionMemoryExport,
    exportQuestion: pendingExport ? (pendingExport.redact ? CORRECTION_EXPORT_REDACTED_QUESTION : CORRECTION_EXPORT_FULL_QUESTION) : null,
    confirmCorrectionMemoryExport,
    cancelCorrectionMemoryExport: () => setPendingExport(null),
  };
}
