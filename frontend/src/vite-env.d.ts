/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Build-time address of the ASR companion (http or https). */
  readonly VITE_VELTO_ASR_BASE_URL?: string;
}
