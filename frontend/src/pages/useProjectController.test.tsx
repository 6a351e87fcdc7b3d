// The controller record every screen receives is rebuilt only by workspace
// changes: selection and playhead live in their own stores.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { flushTierScrollFrame, schedulePlaybackViewportFrame, subscribePlaybackFrame } from '../services/waveform/tierScrollFrameCoordinator';
import { patchPlayhead } from '../stores/playheadStore';
import { selectionStore } from '../stores/selectionStore';
import { patchWaveformPlayback } from '../stores/waveformPlaybackStore';
import { installFakeShell } from '../testing/fakeShell';
import { makeProjectDetail, makeSegment } from '../testing/rows';
import type { ProjectControllerApi } from '../contracts/projectController';
import { useProjectController } from './useProjectController';
import type { ProjectWorkspace } from './projectWorkspace';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const detail = makeProjectDetail({ id: 'p1', name: 'p' });
const segments: SegmentDto[] = Array.from({ length: 5 }, (_, i) => makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 2, text: `句${i}` }));

let root: Root | null = null;
let controller: ProjectControllerApi;
let workspace: ProjectWorkspace;
let renders = 0;

function Probe() {
  const r = useProjectController();
  controller = r.controller;
  workspace = r.workspace;
  renders += 1;
  return null;
}

beforeEach(async () => {
  installFakeShell({
    project_list: () => [],
    project_load: () => detail,
    list_files: () => [],
    load_file: () => ({ id: 'f1', project_id: 'p1', name: 'f', file_type: 'text', duration_sec: null, created_at_ms: 1, updated_at_ms: 1, segments }),
  });
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<Probe />));
  await act(async () => {
    workspace.lifecycle.applyDetail(detail);
    await workspace.gate.openFile('f1');
  });
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe('controller record', () => {
  it('stays the same object across a selection change and 60 playhead frames', async () => {
    const before = controller;
    const rendersBefore = renders;
    let frames = 0;
    const unsub = subscribePlaybackFrame(() => (frames += 1));
    await act(async () => {
      controller.selectSegmentAt(3);
      for (let k = 0; k < 60; k += 1) {
        schedulePlaybackViewportFrame(1 + k / 60);
        flushTierScrollFrame();
        patchPlayhead({ labelTimeSec: Math.floor(k / 15) / 4 });
        if (k % 20 === 0) patchWaveformPlayback({ currentTime: k / 60 });
      }
    });
    unsub();
    expect(frames).toBe(60);
    expect(selectionStore.getState().selectedIdx).toBe(3);
    expect(controller.selectedIdx).toBe(3);
    expect(controller).toBe(before);
    expect(renders).toBe(rendersBefore);
  });
});
