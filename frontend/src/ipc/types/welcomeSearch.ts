// Hits of the welcome search.

export type WelcomeFileMatchedField = 'file_name' | 'project_name' | 'narrator' | 'recorded_at' | 'location' | 'subject' | 'transcriber';

export interface WelcomeFileSearchHit {
  project_id: string;
  project_name: string;
  file_id: string;
  file_name: string;
  updated_at_ms: number;
  matched_field: WelcomeFileMatchedField | string;
}

export interface WelcomeContentSearchHit {
  project_id: string;
  project_name: string;
  file_id: string;
  file_name: string;
  segment_idx: number;
  start_sec: number;
  end_sec: number;
  snippet: string;
  /** The match's character range within the snippet. */
  char_start: number;
  char_end: number;
}
