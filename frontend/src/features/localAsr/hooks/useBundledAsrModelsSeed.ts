// The model pack seeding gate for the application frame.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { bundledSeedGateStore, isBundledSeedGateBlocking, runBundledSeedGate, startBundledSeedGateOnce, type BundledSeedGateState } from '../services/bundledAsrModelsSeedGate';

export function useBundledAsrModelsSeed(): { gate: BundledSeedGateState; blocking: boolean; retrySeed: () => void } {
  useEffect(() => startBundledSeedGateOnce(), []);
  const gate = useStore(bundledSeedGateStore, (s) => s.gate);
  return { gate, blocking: gate.kind === 'idle' || isBundledSeedGateBlocking(gate), retrySeed: () => void runBundledSeedGate() };
}
