// Whether the editor currently shows a waveform pane: texts that send the
// user to the waveform (drag a boundary there) are only shown while one is
// on the page. The pane reports its own mount and unmount.

// The panes on the page now: a count, since a remount may mount before the old pane unmounts.
let mounted = 0;

/** Called by the waveform pane; the returned function reports its unmount. */
export function markWaveformPaneMounted(): () => void {
  mounted += 1;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    mounted -= 1;
  };
}

export function isWaveformPaneShown(): boolean {
  return mounted > 0;
}
