// Correction-memory rows as the commands return them, with their lenient
// readers (camelCase or snake_case keys, missing fields empty).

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

type Rec = Record<string, unknown>;
const get = (r: Rec, camel: string, snake: string): unknown => (camel in r ? r[camel] : r[snake]);
const txt = (v: unknown) => (typeof v === 'string' ? v : '');
const int = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const recs = (raw: unknown): Rec[] => (Array.isArray(raw) ? raw.filter((x): x is Rec => typeof x === 'object' && x !== null) : []);

export function readCorrectionMemoryRows(raw: unknown): CorrectionMemoryEntryRow[] {
  return recs(raw).map((r) => {
    const hitCount = int(get(r, 'hitCount', 'hit_count'));
    const acceptedAsRule = get(r, 'acceptedAsRule', 'accepted_as_rule') === true;
    const stable = get(r, 'isStable', 'is_stable');
    return {
      wrong: txt(r.wrong),
      right: txt(r.right),
      hitCount,
      acceptedAsRule,
      updatedAtMs: int(get(r, 'updatedAtMs', 'updated_at_ms')),
      isStable: typeof stable === 'boolean' ? stable : acceptedAsRule || hitCount >= CORRECTION_MEMORY_STABLE_HIT,
    };
  });
}

export function readCorrectionRuleRows(raw: unknown): CorrectionRuleRow[] {
  return recs(raw).map((r) => ({
    wrong: txt(r.wrong),
    right: txt(r.right),
    hitCount: int(get(r, 'hitCount', 'hit_count')),
    acceptedAsRule: get(r, 'acceptedAsRule', 'accepted_as_rule') === true,
  }));
}

export function readGlossaryLearnPromptRows(raw: unknown): GlossaryLearnPromptRow[] {
  return recs(raw).map((r) => ({
    afterText: txt(get(r, 'afterText', 'after_text')),
    hitCount: int(get(r, 'hitCount', 'hit_count')),
    sampleBefore: txt(get(r, 'sampleBefore', 'sample_before')),
  }));
}

