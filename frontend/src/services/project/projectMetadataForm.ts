// A project's description as its dialog edits it.
import type { RawProjectDetail } from '../../ipc/types/project';

export interface ProjectMetadataForm {
  name: string;
  narrator: string;
  recorded_at: string;
  location: string;
  subject: string;
  transcriber: string;
}

export function metadataFormOf(p: RawProjectDetail): ProjectMetadataForm {
  return {
    name: p.name,
    narrator: p.narrator ?? '',
    recorded_at: p.recorded_at ?? '',
    location: p.location ?? '',
    subject: p.subject ?? '',
    transcriber: p.transcriber ?? '',
  };
}
