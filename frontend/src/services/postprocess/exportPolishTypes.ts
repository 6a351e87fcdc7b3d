// The result of a polished export as the delivery plan consumes it.
import type { ReconcileLlmLinesStats } from './exportPolishLines';

export interface ExportPolishLineChange {
  lineIndex: number;
  before: string;
  after: string;
  hasTrackChange: boolean;
  punctuationOnly: boolean;
}

export interface ExportPolishResult {
  paragraphs: string[];
  correctedLines: string[];
  lineChanges: ExportPolishLineChange[];
  breakAfterLine: number[];
  diagnosticHint: string | null;
  segmentsFingerprint: string;
  reconcileStats: ReconcileLlmLinesStats;
}
