/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Build-time address of the ASR companion (http or https). */
  readonly VITE_VELTO_ASR_BASE_URL?: string;
  /** The updater's release document (its host names the server in failure texts). */
  readonly VITE_VELTO_UPDATER_ENDPOINT?: string;
}
