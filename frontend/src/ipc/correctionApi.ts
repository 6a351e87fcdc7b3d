// Correction-memory commands; every rejection is a plain text.
import { invoke } from './invoke';
import {
  readCorrectionMemoryRows,
  readCorrectionRuleRows,
  readGlossaryLearnPromptRows,
  type CorrectionMemoryEntryRow,
  type CorrectionRuleRow,
  type GlossaryLearnPromptRow,
} from './correctionRecords';

export interface CorrectionMemorySavePayload {
  wrong: string;
  right: string;
  acceptedAsRule: boolean;
  /** The pair being edited, when an existing row is changed. */
  replaceWrong?: string;
  replaceRight?: string;
}

/** The 200 most recently updated pairs. */
export async function listCorrectionMemory(): Promise<CorrectionMemoryEntryRow[]> {
  return readCorrectionMemoryRows(await invoke<unknown>('correction_memory_list'));
}

export async function saveCorrectionMemory(payload: CorrectionMemorySavePayload): Promise<void> {
  await invoke<unknown>('correction_memory_save', { payload });
}

export async function deleteCorrectionMemory(wrong: string, right: string): Promise<void> {
  await invoke<unknown>('correction_memory_delete', { wrong, right });
}

export async function acceptCorrectionRule(beforeText: string, afterText: string): Promise<void> {
  await invoke<unknown>('correction_accept_rule', { beforeText, afterText });
}

export async function listStableCorrectionRules(): Promise<CorrectionRuleRow[]> {
  return readCorrectionRuleRows(await invoke<unknown>('correction_stable_rules_list'));
}

export async function listGlossaryLearnPrompts(): Promise<GlossaryLearnPromptRow[]> {
  return readGlossaryLearnPromptRows(await invoke<unknown>('correction_glossary_learn_prompts'));
}

export async function listGlossaryMineCandidates(): Promise<GlossaryLearnPromptRow[]> {
  return readGlossaryLearnPromptRows(await invoke<unknown>('correction_glossary_mine_candidates'));
}
