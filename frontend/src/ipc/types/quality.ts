// Quality-evaluation reports.

export interface QualityEvalItem {
  id: string;
  category?: string;
  cerChars?: number | null;
  termHitRate?: number | null;
  lowConfidenceRatio?: number | null;
  engine?: string;
  error?: string;
  skipped?: string;
}

export interface QualityEvalReport {
  schemaVersion: string;
  manifest: string;
  asrBase: string;
  hotwordsMode?: string;
  hotwordsAb?: boolean;
  filterId?: string | null;
  finishedAtMs?: number;
  exitCode?: number;
  items: QualityEvalItem[];
}

export type QualityHotwordsMode = 'manifest' | 'on' | 'off';

export interface QualityRunEvalOptions {
  filterId?: string | null;
  hotwordsMode?: QualityHotwordsMode;
}

export interface QualityRunEvalResult {
  report: QualityEvalReport;
  hadErrors: boolean;
  reportPath: string;
}
