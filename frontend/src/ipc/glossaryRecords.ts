// Glossary terms and the results of the glossary commands, with their
// lenient readers (camelCase or snake_case keys, missing fields empty).
import { field, int, txt, type Rec } from './lenientFields';
import type { GlossaryHotwordsPreview } from './types/stt';

export interface GlossaryTermDto {
  id: number;
  term: string;
  aliases: string;
  domain: string;
  note: string;
  created_at_ms: number;
  updated_at_ms: number;
  hotword_enabled: boolean;
}


export function parseGlossaryTermDto(raw: unknown): GlossaryTermDto | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Rec;
  if (typeof r.id !== 'number') return null;
  const created = int(field(r, 'createdAtMs', 'created_at_ms'));
  const updated = field(r, 'updatedAtMs', 'updated_at_ms');
  const hot = field(r, 'hotwordEnabled', 'hotword_enabled');
  return {
    id: r.id,
    term: txt(r.term),
    aliases: txt(r.aliases),
    domain: txt(r.domain),
    note: txt(r.note),
    created_at_ms: created,
    updated_at_ms: typeof updated === 'number' && Number.isFinite(updated) ? updated : created,
    hotword_enabled: hot === undefined || hot === null ? true : hot === true,
  };
}

export interface GlossaryImportResult {
  parsed: number;
  added: number;
  skippedDup: number;
  skippedWrongForm: number;
}

export interface GlossaryBatchResult {
  requested: number;
  affected: number;
}

export function parseGlossaryImportResult(raw: unknown): GlossaryImportResult {
  const r = (typeof raw === 'object' && raw !== null ? raw : {}) as Rec;
  return {
    parsed: int(r.parsed),
    added: int(r.added),
    skippedDup: int(field(r, 'skippedDup', 'skipped_dup')),
    skippedWrongForm: int(field(r, 'skippedWrongForm', 'skipped_wrong_form')),
  };
}

export function parseGlossaryBatchResult(raw: unknown): GlossaryBatchResult {
  const r = (typeof raw === 'object' && raw !== null ? raw : {}) as Rec;
  return { requested: int(r.requested), affected: int(r.affected) };
}

export const GLOSSARY_HOTWORDS_DEFAULT_MAX_CHARS = 12_000;

const num = (r: Rec, camel: string, snake: string): number => int(field(r, camel, snake));

export function parseGlossaryHotwordsPreview(raw: unknown): GlossaryHotwordsPreview | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Rec;
  const max = num(r, 'maxChars', 'max_chars');
  return {
    enabledEntryCount: num(r, 'enabledEntryCount', 'enabled_entry_count'),
    termCount: num(r, 'termCount', 'term_count'),
    includedTermCount: num(r, 'includedTermCount', 'included_term_count'),
    droppedTermCount: num(r, 'droppedTermCount', 'dropped_term_count'),
    joinedCharCount: num(r, 'joinedCharCount', 'joined_char_count'),
    submittedCharCount: num(r, 'submittedCharCount', 'submitted_char_count'),
    maxChars: max > 0 ? max : GLOSSARY_HOTWORDS_DEFAULT_MAX_CHARS,
    truncated: r.truncated === true,
    preview: typeof r.preview === 'string' ? r.preview : '',
  };
}
