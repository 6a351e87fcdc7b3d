// Right forms whose glossary prompt the user dismissed; kept across sessions
// and never removed.
import { readStoredString, writeStoredString } from '../../utils/safeStorage';

export const GLOSSARY_LEARN_PROMPT_DISMISSED_KEY = 'velto:glossary-learn-prompt-dismissed:v1';

export function readDismissedGlossaryPrompts(): Set<string> {
  const raw = readStoredString(GLOSSARY_LEARN_PROMPT_DISMISSED_KEY);
  if (raw === null) return new Set();
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return new Set();
    return new Set(parsed.filter((v): v is string => typeof v === 'string').map((v) => v.trim()).filter((v) => v !== ''));
  } catch {
    return new Set();
  }
}

export function dismissGlossaryPrompts(rightForms: readonly string[]): void {
  const set = readDismissedGlossaryPrompts();
  for (const r of rightForms) {
    const t = r.trim();
    if (t !== '') set.add(t);
  }
  writeStoredString(GLOSSARY_LEARN_PROMPT_DISMISSED_KEY, JSON.stringify([...set]));
}
