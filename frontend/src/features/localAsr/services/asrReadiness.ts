// Whether the local engine can transcribe the model chosen in the page.
import type { AsrHealthCapabilities, AsrHealthState } from './asrHealthCapabilities';
import {
  buildLocalAsrCatalogView,
  resolveLocalAsrHubModelId,
  type LocalAsrCatalogEntry,
  type LocalAsrCatalogStatusItem,
} from './localAsrModelCatalog';

export interface LocalAsrTranscribeReady {
  ready: boolean;
  matchesSelection: boolean;
}

function blank(v: string | null | undefined): boolean {
  return v === null || v === undefined || v.trim() === '';
}

/** The loaded model, when there is one, is the configured one. */
function memoryCheckPasses(caps: AsrHealthCapabilities, catalog: readonly LocalAsrCatalogEntry[]): boolean {
  if (caps.model_memory_matches_config !== undefined) {
    return caps.model_memory_matches_config || blank(caps.funasr_loaded_model_id);
  }
  if (!caps.funasr_model_configured || blank(caps.funasr_loaded_model_id)) return true;
  return (
    resolveLocalAsrHubModelId(caps.funasr_loaded_model_id, catalog) === resolveLocalAsrHubModelId(caps.funasr_model_id, catalog)
  );
}

export function computeLocalAsrTranscribeReady(
  health: AsrHealthState,
  caps: AsrHealthCapabilities | null,
  selectedHubModelId: string,
  catalogStatus: readonly LocalAsrCatalogStatusItem[] | null,
): LocalAsrTranscribeReady {
  if (health !== 'ok' || !caps) return { ready: false, matchesSelection: false };
  const catalog = catalogStatus ?? [];
  const selection = resolveLocalAsrHubModelId(selectedHubModelId, catalog);
  const companion = blank(caps.funasr_model_id) ? '' : resolveLocalAsrHubModelId(caps.funasr_model_id, catalog);
  const matchesSelection = companion !== '' && companion === selection;
  if (!matchesSelection) return { ready: false, matchesSelection: false };
  if (!memoryCheckPasses(caps, catalog)) return { ready: false, matchesSelection: true };
  if (caps.selected_model_ready !== undefined) {
    return { ready: caps.selected_model_ready || caps.funasr_required_models_cached, matchesSelection: true };
  }
  const item = buildLocalAsrCatalogView(catalogStatus, caps, selection).find((i) => i.hubModelId === selection);
  return { ready: item?.readyForTranscribe ?? false, matchesSelection: true };
}
