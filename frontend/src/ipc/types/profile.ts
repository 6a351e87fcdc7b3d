// The settings profile exchanged as YAML (the back end writes and reads it).

export interface SettingsProfileLlmPrompt {
  stage_b_system?: string;
  stage_b_instructions?: string;
  auto_punctuate_system?: string;
  auto_punctuate_instructions?: string;
  export_polish_system?: string;
  export_polish_instructions?: string;
}

export interface SettingsProfileLlm {
  provider_id: string;
  base_url: string;
  model: string;
  api_key_id?: string;
  prompt?: SettingsProfileLlmPrompt;
}

export interface SettingsProfileOnlineStt {
  enabled: boolean;
  provider_id: string;
  endpoint?: string;
  app_key?: string;
  api_key_id?: string;
  timeout_ms: number;
}

export interface SettingsProfileEditor {
  tab_advance_loops_segment?: boolean;
  waveform_minimap?: boolean;
  playback_scroll_follow?: boolean;
  transcript_playback_follow?: boolean;
  global_playback_rate?: number;
  transcript_font_px?: number;
  waveform_height_px?: number;
  shell_theme?: string;
  accent_color?: string;
  /** Read from older profiles only. */
  accent_theme?: string;
}

export interface SettingsProfileLocalAsr {
  hub_model_id?: string;
  recognition_language?: string;
}

/** A section the back end left out of an imported profile (import replies only). */
export interface SettingsProfileSkippedSection {
  section: string;
  /** The member at fault ("waveform_height_px", "prompt.stage_b_system"); empty for the section itself. */
  field: string;
  /** Why, in Chinese, without the section's name. */
  reason: string;
  /** The reason after the section's name. */
  message: string;
}

export interface SettingsProfile {
  version: 1 | 2;
  llm?: SettingsProfileLlm;
  online_stt?: SettingsProfileOnlineStt;
  editor?: SettingsProfileEditor;
  local_asr?: SettingsProfileLocalAsr;
  skipped_sections?: SettingsProfileSkippedSection[];
}
