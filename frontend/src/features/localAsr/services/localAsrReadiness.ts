// The one readiness of the model chosen in the page, from the companion's
// state: every chip, banner, row, note and toast of the local engine reads
// it, so that no two of them contradict each other. The texts of the
// FunASR family keep their wording; for a model of another recogniser they
// name that recogniser.
import type { AsrHealthCapabilities, AsrHealthState } from './asrHealthCapabilities';
import { computeLocalAsrTranscribeReady } from './asrReadiness';
import { resolveLocalAsrHubModelId, type LocalAsrCatalogStatusItem } from './localAsrModelCatalog';

/** The English model of the system's PocketSphinx package, run by the companion without a download. */
export const POCKETSPHINX_HUB_MODEL_ID = 'velto/pocketsphinx-en-us';

export type LocalAsrEngineName = 'FunASR' | 'PocketSphinx';

/** The recogniser family of a hub model, as the texts name it. */
export function localAsrEngineName(hubModelId: string | null | undefined): LocalAsrEngineName {
  return hubModelId?.trim() === POCKETSPHINX_HUB_MODEL_ID ? 'PocketSphinx' : 'FunASR';
}

/** A text written for the FunASR family, said of `engine`. */
export function localAsrEngineText(text: string, engine: LocalAsrEngineName): string {
  return engine === 'FunASR' ? text : text.replaceAll('FunASR', engine);
}

export type LocalAsrReadinessState =
  /** The first health check has not answered yet. */
  | 'checking'
  /** The companion was stopped by the idle timer; the next run wakes it. */
  | 'sleeping'
  /** The companion does not answer. */
  | 'unreachable'
  /** A model-pack copy, a runtime installation or a model preparation holds it. */
  | 'preparing'
  /** The companion answers but runs another model. */
  | 'mismatch'
  /** The companion runs the selection, which cannot transcribe yet. */
  | 'not_ready'
  | 'ready';

export interface LocalAsrReadiness {
  state: LocalAsrReadinessState;
  engine: LocalAsrEngineName;
  selectedHubModelId: string;
  /** The model the answering companion runs; null while it does not answer. */
  runningHubModelId: string | null;
}

export interface LocalAsrReadinessInput {
  health: AsrHealthState;
  caps: AsrHealthCapabilities | null;
  selectedHubModelId: string;
  catalogStatus: readonly LocalAsrCatalogStatusItem[] | null;
  asyncTranscribeCapable: boolean;
  sleeping: boolean;
  /** Seeding, runtime installation or a preparation (or its cancel) runs. */
  preparing: boolean;
}

export function deriveLocalAsrReadiness(i: LocalAsrReadinessInput): LocalAsrReadiness {
  const catalog = i.catalogStatus ?? [];
  const selected = resolveLocalAsrHubModelId(i.selectedHubModelId, catalog);
  const answering = i.health === 'ok' && i.caps !== null;
  const running = answering && i.caps?.funasr_model_id?.trim() ? resolveLocalAsrHubModelId(i.caps.funasr_model_id, catalog) : null;
  const base = { engine: localAsrEngineName(selected), selectedHubModelId: selected, runningHubModelId: running };
  let state: LocalAsrReadinessState;
  if (i.sleeping) state = 'sleeping';
  else if (i.preparing) state = 'preparing';
  else if (i.health === 'checking') state = 'checking';
  else if (!answering) state = 'unreachable';
  else {
    const verdict = computeLocalAsrTranscribeReady(i.health, i.caps, selected, i.catalogStatus);
    if (!verdict.matchesSelection) state = 'mismatch';
    else state = verdict.ready && i.asyncTranscribeCapable ? 'ready' : 'not_ready';
  }
  return { ...base, state };
}
