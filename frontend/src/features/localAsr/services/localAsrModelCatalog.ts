// The hub models the local engine may run. The companion's catalog (with its
// labels) is the one shown; the built-in entry stands in until the companion
// has answered.
import { readStoredString, writeStoredString } from '../../../utils/safeStorage';

export interface LocalAsrCatalogEntry {
  catalogId: string;
  label: string;
  hubModelId: string;
  description: string;
  diskHint: string;
  recommendLongAudio: boolean;
}

export interface LocalAsrCatalogStatusItem extends LocalAsrCatalogEntry {
  cached: boolean;
  active: boolean;
  readyForTranscribe: boolean;
}

export const DEFAULT_LOCAL_ASR_HUB_MODEL_ID = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';
export const DEPRECATED_LOCAL_ASR_HUB_MODEL_IDS: readonly string[] = ['iic/SenseVoiceSmall'];
export const LOCAL_ASR_HUB_MODEL_STORAGE_KEY = 'velto.localAsr.hubModelId';

export const LOCAL_ASR_MODEL_CATALOG: readonly LocalAsrCatalogEntry[] = [
  {
    catalogId: 'paraformer-long-vad-punc',
    label: 'Paraformer 长音频（推荐转写）',
    hubModelId: DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
    description: '带 VAD、标点与时间戳，适合需要多语段的长音频。',
    diskHint: '约 1–2 GB',
    recommendLongAudio: true,
  },
];

// "namespace/name": one slash, each part of letters, digits, ".", "_", "-".
const HUB_ID_SHAPE = /^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;

/** A hub id shaped as "namespace/name" with no ".." anywhere. */
export function isWellFormedHubModelId(id: string): boolean {
  if (!HUB_ID_SHAPE.test(id) || id.includes('..')) return false;
  return id.split('/').every((part) => part !== '.');
}

/**
 * The id the engine should run: a deprecated id maps to the default; a
 * catalog entry's id (or its catalog id) and a well-formed hub id are kept;
 * anything else is the default.
 */
export function resolveLocalAsrHubModelId(
  raw: unknown,
  catalog: readonly LocalAsrCatalogEntry[] = LOCAL_ASR_MODEL_CATALOG,
): string {
  const id = typeof raw === 'string' ? raw.trim() : '';
  if (id === '' || DEPRECATED_LOCAL_ASR_HUB_MODEL_IDS.includes(id)) return DEFAULT_LOCAL_ASR_HUB_MODEL_ID;
  if (catalog.some((e) => e.hubModelId === id)) return id;
  const byCatalogId = catalog.find((e) => e.catalogId === id);
  if (byCatalogId) return byCatalogId.hubModelId;
  return isWellFormedHubModelId(id) ? id : DEFAULT_LOCAL_ASR_HUB_MODEL_ID;
}

export function readStoredHubModelId(): string {
  return resolveLocalAsrHubModelId(readStoredString(LOCAL_ASR_HUB_MODEL_STORAGE_KEY));
}

export function storeHubModelId(id: string): void {
  writeStoredString(LOCAL_ASR_HUB_MODEL_STORAGE_KEY, id);
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The companion's rows; a row without a hub id is dropped. An empty result is none. */
export function parseCatalogStatusItems(rows: unknown): LocalAsrCatalogStatusItem[] | null {
  if (!Array.isArray(rows)) return null;
  const out: LocalAsrCatalogStatusItem[] = [];
  for (const row of rows) {
    if (row === null || typeof row !== 'object') continue;
    const r = row as Record<string, unknown>;
    const hub = text(r.hub_model_id).trim();
    if (hub === '') continue;
    out.push({
      catalogId: text(r.catalog_id) || hub,
      label: text(r.label) || hub,
      hubModelId: hub,
      description: text(r.description),
      diskHint: text(r.disk_hint),
      recommendLongAudio: r.recommend_long_audio === true,
      cached: r.cached === true,
      active: r.active === true,
      readyForTranscribe: r.ready_for_transcribe === true,
    });
  }
  return out.length > 0 ? out : null;
}

/** The entries to offer: the companion's when it sent some, else the built-in one. */
export function catalogEntries(status: readonly LocalAsrCatalogStatusItem[] | null): readonly LocalAsrCatalogEntry[] {
  return status && status.length > 0 ? status : LOCAL_ASR_MODEL_CATALOG;
}

export function catalogLabelFor(hubModelId: string, status: readonly LocalAsrCatalogStatusItem[] | null): string | null {
  const entries = catalogEntries(status);
  return entries.find((e) => e.hubModelId === hubModelId)?.label ?? LOCAL_ASR_MODEL_CATALOG.find((e) => e.hubModelId === hubModelId)?.label ?? null;
}

/** What the view needs of /health for the catalog and the readiness verdict. */
export interface CatalogHealthFacts {
  funasr_model_id?: string | null;
  selected_model_ready?: boolean;
  funasr_required_models_cached?: boolean;
  funasr_active_model_cached?: boolean;
  funasr_default_model_cached?: boolean;
}

/**
 * One item per offered entry, from the companion's row for it; the active
 * entry's cached and ready flags follow what /health says of the model.
 */
export function buildLocalAsrCatalogView(
  status: readonly LocalAsrCatalogStatusItem[] | null,
  caps: CatalogHealthFacts | null,
  selectedHubModelId: string,
): LocalAsrCatalogStatusItem[] {
  const entries = [...catalogEntries(status)];
  if (!entries.some((e) => e.hubModelId === selectedHubModelId)) {
    entries.push({
      catalogId: selectedHubModelId,
      label: selectedHubModelId,
      hubModelId: selectedHubModelId,
      description: '',
      diskHint: '',
      recommendLongAudio: false,
    });
  }
  const companionModel = caps?.funasr_model_id ? resolveLocalAsrHubModelId(caps.funasr_model_id, entries) : '';
  const activeId = companionModel !== '' ? companionModel : selectedHubModelId;
  return entries.map((e) => {
    const row = status?.find((s) => s.hubModelId === e.hubModelId);
    const item: LocalAsrCatalogStatusItem = {
      ...e,
      cached: row?.cached ?? false,
      readyForTranscribe: row?.readyForTranscribe ?? false,
      active: e.hubModelId === activeId,
    };
    if (item.active && caps && companionModel !== '') {
      const modelCached = caps.funasr_active_model_cached === true || caps.funasr_default_model_cached === true;
      if (caps.selected_model_ready !== undefined) {
        if (caps.selected_model_ready === true || caps.funasr_required_models_cached === true) {
          item.cached = true;
          item.readyForTranscribe = true;
        } else if (modelCached) {
          item.cached = false;
          item.readyForTranscribe = false;
        }
      } else if (caps.funasr_required_models_cached === true) {
        item.cached = true;
        item.readyForTranscribe = true;
      } else if (modelCached) {
        item.cached = false;
        item.readyForTranscribe = false;
      }
    }
    return item;
  });
}

export interface SelectedModelPrepareState {
  cached: boolean;
  ready: boolean;
}

export function selectedModelPrepareState(
  view: readonly LocalAsrCatalogStatusItem[],
  selectedHubModelId: string,
  companionMatches: boolean,
): SelectedModelPrepareState {
  const item = view.find((i) => i.hubModelId === selectedHubModelId);
  return { cached: item?.cached ?? false, ready: companionMatches && (item?.readyForTranscribe ?? false) };
}
