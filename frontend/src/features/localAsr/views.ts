// The local ASR engine's views: its hooks, components and controllers. The
// pure layers are in ./index; a module below hooks never imports this file.

// hooks
export { useBundledAsrModelsSeed } from './hooks/useBundledAsrModelsSeed';

// components
export { BundledAsrModelsSeedOverlay } from './components/BundledAsrModelsSeedOverlay';
export { EnvLocalAsrPanel } from './components/EnvLocalAsrPanel';

// pages
export { createLocalAsrController, SUPERVISOR_POLL_MS } from './pages/localAsrController';
