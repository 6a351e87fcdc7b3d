// Correction-memory rows as the commands return them, with their lenient
// readers (camelCase or snake_case keys, missing fields empty).
import { field, int, recs, txt } from './lenientFields';

/** Hits after which a pair counts as stable; a row without isStable falls back to it. */
export const CORRECTION_MEMORY_STABLE_HIT = 3;

export interface CorrectionMemoryEntryRow {
  wrong: string;
  right: string;
  hitCount: number;
  acceptedAsRule: boolean;
  updatedAtMs: number;
  isStable: boolean;
}

export interface CorrectionRuleRow {
  wrong: string;
  right: string;
  hitCount: number;
  acceptedAsRule: boolean;
}

export interface GlossaryLearnPromptRow {
  afterText: string;
  hitCount: number;
  sampleBefore: string;
}


export function readCorrectionMemoryRows(raw: unknown): CorrectionMemoryEntryRow[] {
  return recs(raw).map((r) => {
    const hitCount = int(field(r, 'hitCount', 'hit_count'));
    const acceptedAsRule = field(r, 'acceptedAsRule', 'accepted_as_rule') === true;
    const stable = field(r, 'isStable', 'is_stable');
    return {
      wrong: txt(r.wrong),
      right: txt(r.right),
      hitCount,
      acceptedAsRule,
      updatedAtMs: int(field(r, 'updatedAtMs', 'updated_at_ms')),
      isStable: typeof stable === 'boolean' ? stable : acceptedAsRule || hitCount >= CORRECTION_MEMORY_STABLE_HIT,
    };
  });
}

export function readCorrectionRuleRows(raw: unknown): CorrectionRuleRow[] {
  return recs(raw).map((r) => ({
    wrong: txt(r.wrong),
    right: txt(r.right),
    hitCount: int(field(r, 'hitCount', 'hit_count')),
    acceptedAsRule: field(r, 'acceptedAsRule', 'accepted_as_rule') === true,
  }));
}

export function readGlossaryLearnPromptRows(raw: unknown): GlossaryLearnPromptRow[] {
  return recs(raw).map((r) => ({
    afterText: txt(field(r, 'afterText', 'after_text')),
    hitCount: int(field(r, 'hitCount', 'hit_count')),
    sampleBefore: txt(field(r, 'sampleBefore', 'sample_before')),
  }));
}

