// The recognition language of the local engine.
import { readStoredString, writeStoredString } from '../../../utils/safeStorage';

export type LocalAsrRecognitionLanguage = 'zh' | 'auto' | 'en' | 'ja' | 'ko' | 'yue';

export const LOCAL_ASR_RECOGNITION_LANGUAGE_STORAGE_KEY = 'velto.localAsr.recognitionLanguage';
export const DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE: LocalAsrRecognitionLanguage = 'zh';

export interface LocalAsrRecognitionLanguageOption {
  id: LocalAsrRecognitionLanguage;
  label: string;
  description: string;
}

export const LOCAL_ASR_RECOGNITION_LANGUAGE_OPTIONS: readonly LocalAsrRecognitionLanguageOption[] = [
  { id: 'zh', label: '中文', description: '默认；适合中文录音转写。' },
  { id: 'auto', label: '自动检测', description: '由识别模型自动判断语种（若支持）。' },
  { id: 'en', label: '英语', description: '英文为主的内容。' },
  { id: 'ja', label: '日本語', description: '日文为主的内容。' },
  { id: 'ko', label: '한국어', description: '韩文为主的内容。' },
  { id: 'yue', label: '粤语', description: '粤语/广东话内容。' },
];

const IDS = new Set<string>(LOCAL_ASR_RECOGNITION_LANGUAGE_OPTIONS.map((o) => o.id));

/** Any unknown or blank value reads as "zh". */
export function normalizeLocalAsrRecognitionLanguage(raw: unknown): LocalAsrRecognitionLanguage {
  const v = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
  return IDS.has(v) ? (v as LocalAsrRecognitionLanguage) : DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE;
}

export function readStoredRecognitionLanguage(): LocalAsrRecognitionLanguage {
  return normalizeLocalAsrRecognitionLanguage(readStoredString(LOCAL_ASR_RECOGNITION_LANGUAGE_STORAGE_KEY));
}

export function storeRecognitionLanguage(lang: LocalAsrRecognitionLanguage): void {
  writeStoredString(LOCAL_ASR_RECOGNITION_LANGUAGE_STORAGE_KEY, lang);
}

/** The companion's language matches only when it reports one that normalises to the selection. */
export function companionLanguageMatches(reported: string | null | undefined, selection: LocalAsrRecognitionLanguage): boolean {
  if (typeof reported !== 'string' || reported.trim() === '') return false;
  return normalizeLocalAsrRecognitionLanguage(reported) === selection;
}

export function recognitionLanguageLabel(id: LocalAsrRecognitionLanguage): string {
  return LOCAL_ASR_RECOGNITION_LANGUAGE_OPTIONS.find((o) => o.id === id)?.label ?? id;
}

/** The one language a model recognises, when it recognises only one (the built-in English model). */
export function modelOnlyLanguage(hubModelId: string): LocalAsrRecognitionLanguage | null {
  return hubModelId.trim() === 'velto/pocketsphinx-en-us' ? 'en' : null;
}

/** A language that a single-language model cannot recognise: the model's own replaces it ("auto" stays). */
export function languageForModel(hubModelId: string, chosen: LocalAsrRecognitionLanguage): LocalAsrRecognitionLanguage {
  const only = modelOnlyLanguage(hubModelId);
  return only !== null && chosen !== 'auto' ? only : chosen;
}

/** What the page says when a single-language model made it change the language. */
export function modelLanguageNote(spoken: LocalAsrRecognitionLanguage): string {
  const label = recognitionLanguageLabel(spoken);
  return `识别语言已设为${label}：所选模型只识别${label}。`;
}
