// One row of a project's edit log as the back end lists it.
export interface EditLogEntryDto {
  id: number;
  project_id: string;
  at_ms: number;
  kind: string;
  detail: string;
  has_snapshot: boolean;
}
