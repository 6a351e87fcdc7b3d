// Developer aids reachable from the console. Each feature adds its own
// handle here (waveform zoom and scroll profiles, the segment probe).
import { selectionProfileConsole, type SelectionProfileConsole } from './selection/selectionLatencyProfile';

declare global {
  interface Window {
    __veltoSelectionProfile?: SelectionProfileConsole;
  }
}

export function installDeveloperAids(): void {
  window.__veltoSelectionProfile = selectionProfileConsole;
}
