// The horizontal zoom of the waveform, in pixels per second of media.
export const TIMELINE_PX_PER_SEC = 56;
export const PX_PER_SEC_MIN = 16;
export const PX_PER_SEC_FIT_MIN = 0.05;
export const PX_PER_SEC_MAX = 480;
export const PX_PER_SEC_FIT_SELECTION_MAX = 1200;
export const FIT_SELECTION_VIEWPORT_RATIO = 0.8;
export const PX_PER_SEC_PEAKS_QUANTUM = 8;
export const MAX_LAYOUT_TIMELINE_WIDTH_PX = 1_048_576;
export const LONG_MEDIA_EDITING_DURATION_SEC = 1800;
export const LONG_MEDIA_TARGET_VISIBLE_SEC = 45;
export const LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX = 80;
export const WAVEFORM_ZOOM_STEPS_EACH_WAY = 5;
export const FIT_ALL_FILL_GAP_MIN_PX = 4;
export const FIT_ALL_FILL_GAP_RATIO = 0.008;
export const ZOOM_PERSIST_DELAY_MS = 180;
export const DRAW_TRACK_TRAIL_MS = 140;
