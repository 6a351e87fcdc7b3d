// Mounts the settings panel while it is open (the workspace's settingsPanel slot).
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { EnvironmentFocusCounters } from '../../config/environmentPanelNav';
import { EnvironmentPanel } from './EnvironmentPanel';
import type { EnvironmentPageSlots } from './environmentPageSlots';

export interface SettingsPanelHostProps {
  open: boolean;
  onClose: () => void;
  pages: EnvironmentPageSlots;
  focus?: EnvironmentFocusCounters;
  controller?: ProjectControllerApi | null;
}

export function SettingsPanelHost(p: SettingsPanelHostProps) {
  if (!p.open) return null;
  return <EnvironmentPanel onClose={p.onClose} pages={p.pages} focus={p.focus} controller={p.controller ?? null} />;
}
