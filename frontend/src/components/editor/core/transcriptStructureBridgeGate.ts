// While the editor publishes a structure change it already shows, the host's
// resulting list change must not rebuild it (that would lose the scroll).
// One editor per page, so one depth (nested publishes count).
let gateDepth = 0;

export function runWithTranscriptStructureBridgeGate<T>(fn: () => T): T {
  gateDepth += 1;
  try {
    return fn();
  } finally {
    // One macrotask later: the host re-renders from the change before then.
    setTimeout(() => {
      gateDepth -= 1;
    }, 0);
  }
}

export function shouldSkipTranscriptExternalStructureSync(): boolean {
  return gateDepth > 0;
}
