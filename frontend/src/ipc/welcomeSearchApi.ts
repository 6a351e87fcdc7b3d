// The welcome search: files by name and metadata, segments by text. Sent
// without a limit, so the back end's defaults apply (30 and 40 hits).
import { invoke } from './invoke';
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from './types/welcomeSearch';

export function welcomeSearchFiles(query: string): Promise<WelcomeFileSearchHit[]> {
  return invoke<WelcomeFileSearchHit[]>('welcome_search_files', { query });
}

export function welcomeSearchContent(query: string): Promise<WelcomeContentSearchHit[]> {
  return invoke<WelcomeContentSearchHit[]>('welcome_search_content', { query });
}
