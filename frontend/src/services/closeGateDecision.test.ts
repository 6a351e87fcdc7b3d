import { describe, expect, it } from 'vitest';
import {
  decideLoadProject,
  decideNavigateGuard,
  decideOpenFile,
  isTranscribeBusy,
  shouldBlockAppClose,
  type BusyReason,
} from './closeGateDecision';

describe('close gate decisions', () => {
  it.each([
    [true, 'transcribe', true],
    [true, 'batch_transcribe', true],
    [true, 'load', false],
    [false, 'transcribe', false],
    [true, null, false],
  ] as Array<[boolean, BusyReason | null, boolean]>)('busy %s with %s counts as transcribing: %s', (busy, reason, out) => {
    expect(isTranscribeBusy(busy, reason)).toBe(out);
  });

  it.each([
    [true, true, 'transcribe-block', true],
    [true, false, 'transcribe-block', true],
    [false, true, 'unsaved-block', true],
    [false, false, 'proceed', false],
  ] as const)('transcribing %s, unsaved %s: navigate %s, block close %s', (t, u, nav, block) => {
    expect(decideNavigateGuard(t, u)).toBe(nav);
    expect(shouldBlockAppClose(t, u)).toBe(block);
  });

  it.each([
    [null, 'f1', false, 'open-direct'],
    [null, 'f1', true, 'open-direct'],
    ['f1', 'f2', false, 'open-guarded'],
    ['f1', 'f2', true, 'open-guarded'],
    ['f1', 'f1', true, 'noop-same-file-dirty'],
    ['f1', 'f1', false, 'open-direct'],
  ] as const)('open: current %s, target %s, unsaved %s → %s', (cur, target, unsaved, out) => {
    expect(decideOpenFile(cur, target, unsaved)).toBe(out);
  });

  it.each([
    [null, 'p1', false, null, 'load-direct'],
    ['p1', 'p2', false, null, 'load-guarded'],
    ['p1', 'p1', true, 'f1', 'load-same-project-refresh'],
    ['p1', 'p1', true, null, 'load-direct'],
    ['p1', 'p1', false, 'f1', 'load-direct'],
  ] as const)('load: current %s, target %s, unsaved %s, file %s → %s', (cur, target, unsaved, file, out) => {
    expect(decideLoadProject(cur, target, unsaved, file)).toBe(out);
  });
});
