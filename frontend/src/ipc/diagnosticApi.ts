// The diagnostics bundle.
import { invoke } from './invoke';

/** The saved path, or null when the user cancelled the save dialog. */
export function exportDiagnosticBundle(): Promise<string | null> {
  return invoke<string | null>('export_diagnostic_bundle');
}
