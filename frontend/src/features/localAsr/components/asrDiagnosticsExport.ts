// The diagnostics bundle as the local ASR page offers it.
import { exportDiagnosticBundle } from '../../../ipc/diagnosticApi';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { toast } from '../../../services/ui/toast';
import { savedFileLabel } from '../../../services/ui/savedFileLabel';

/** Saves the bundle; returns the error text of a failure, else null. */
export async function exportAsrDiagnosticBundle(): Promise<string | null> {
  try {
    const path = await exportDiagnosticBundle();
    if (path) toast.success(`已导出诊断包（语段正文等已脱敏）：${savedFileLabel(path)}`);
    else toast.info('已取消导出诊断包');
    return null;
  } catch (err) {
    const text = failureText(err);
    toast.error(text);
    return text;
  }
}
