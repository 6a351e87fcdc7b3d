// Glossary commands; every rejection is a plain text.
import { invoke } from './invoke';
import {
  parseGlossaryBatchResult,
  parseGlossaryImportResult,
  parseGlossaryTermDto,
  type GlossaryBatchResult,
  type GlossaryImportResult,
  type GlossaryTermDto,
  parseGlossaryHotwordsPreview,
} from './glossaryRecords';
import type { GlossaryHotwordsPreview } from './types/stt';

export interface GlossaryTermFields {
  term: string;
  aliases: string;
  domain: string;
  note: string;
  hotwordEnabled: boolean;
}

/** Every term, or those matching the search text. */
export async function listGlossaryTerms(search: string | null): Promise<GlossaryTermDto[]> {
  const raw = await invoke<unknown>('glossary_list', { search });
  return Array.isArray(raw) ? raw.map(parseGlossaryTermDto).filter((t): t is GlossaryTermDto => t !== null) : [];
}

export async function addGlossaryTerm(fields: GlossaryTermFields): Promise<void> {
  await invoke<unknown>('glossary_add', { ...fields });
}

export async function updateGlossaryTerm(id: number, fields: GlossaryTermFields): Promise<void> {
  await invoke<unknown>('glossary_update', { id, ...fields });
}

export async function deleteGlossaryTerm(id: number): Promise<void> {
  await invoke<unknown>('glossary_delete', { id });
}

export async function deleteGlossaryTerms(ids: number[]): Promise<GlossaryBatchResult> {
  return parseGlossaryBatchResult(await invoke<unknown>('glossary_delete_batch', { ids }));
}

export async function setGlossaryHotwords(ids: number[], enabled: boolean): Promise<GlossaryBatchResult> {
  return parseGlossaryBatchResult(await invoke<unknown>('glossary_set_hotword_batch', { ids, enabled }));
}

export async function addGlossaryTerms(terms: string[], hotwordEnabled: boolean): Promise<GlossaryImportResult> {
  return parseGlossaryImportResult(await invoke<unknown>('glossary_add_batch', { terms, hotwordEnabled }));
}

/** The counts of an imported table, or null when the user cancelled the file dialog. */
export async function importGlossaryFromFile(): Promise<GlossaryImportResult | null> {
  const raw = await invoke<unknown>('glossary_import_from_file');
  return raw === null || raw === undefined ? null : parseGlossaryImportResult(raw);
}

export async function glossaryHotwordsPreview(): Promise<GlossaryHotwordsPreview | null> {
  return parseGlossaryHotwordsPreview(await invoke<unknown>('glossary_hotwords_preview'));
}
