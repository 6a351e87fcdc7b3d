// Which toast a new wizard message brings: none while a model preparation
// shows its own progress; a still-blocked transcription wins over "ready".
import type { AsrSetupOutcome } from './asrSetupSteps';
import type { ToastVariant } from '../../../services/ui/toast';

export function resolveSetupWizardToast(o: {
  message: string;
  outcome: AsrSetupOutcome;
  preparing: boolean;
  blockReason: string | null;
}): { variant: ToastVariant; message: string } | null {
  if (o.message.trim() === '' || o.preparing) return null;
  if (o.outcome === 'ready') return o.blockReason ? { variant: 'warning', message: o.blockReason } : { variant: 'success', message: o.message };
  if (o.outcome === 'error' || o.outcome === 'blocked') return { variant: 'error', message: o.message };
  return { variant: 'info', message: o.message };
}
