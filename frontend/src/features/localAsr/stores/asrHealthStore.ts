// The companion's last health, its supervisor and launch report: fast-moving
// state that the chips, banners and the settings page read.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrSupervisorSnapshot, BundledAsrLaunchReport } from '../ipc/types/asr';
import type { AsrHealthCapabilities, AsrHealthState } from '../services/asrHealthCapabilities';

export interface AsrHealthRefreshResult {
  health: AsrHealthState;
  detail: string;
  caps: AsrHealthCapabilities | null;
  healthJson: unknown;
  rootJson: unknown;
}

export interface AsrHealthStoreState {
  health: AsrHealthState;
  detail: string;
  caps: AsrHealthCapabilities | null;
  last: AsrHealthRefreshResult | null;
  lastGood: AsrHealthRefreshResult | null;
  refreshedAtMs: number | null;
  supervisor: AsrSupervisorSnapshot | null;
  launchReport: BundledAsrLaunchReport | null;
  /** The runtime installer's job runs (set by the runtime panel when present). */
  runtimeInstalling: boolean;
}

export type AsrHealthStore = StoreApi<AsrHealthStoreState>;

export function createAsrHealthStore(): AsrHealthStore {
  return createStore<AsrHealthStoreState>()(() => ({
    health: 'checking',
    detail: '',
    caps: null,
    last: null,
    lastGood: null,
    refreshedAtMs: null,
    supervisor: null,
    launchReport: null,
    runtimeInstalling: false,
  }));
}
