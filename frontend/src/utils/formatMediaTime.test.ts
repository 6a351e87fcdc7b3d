import { describe, expect, it } from 'vitest';
import { formatDuration } from '../components/library/projectFileDisplay';
import { formatMediaTime, formatMinutesClock } from './formatMediaTime';

// One clock for every view: whole seconds, floored, so the library's
// duration of a recording never runs a second ahead of the player's.
describe('the one media clock', () => {
  it.each([
    [0.4, '0:00'],
    [59.6, '0:59'],
    [59.9, '0:59'],
    [60, '1:00'],
    [3599.4, '59:59'],
    [3600, '1:00:00'],
    [3725.4, '1:02:05'],
  ])('%s s reads %s in the player and in the library', (sec, clock) => {
    expect(formatMediaTime(sec)).toBe(clock);
    expect(formatDuration(sec)).toBe(clock);
  });

  it.each([
    [59.9, '0:59'],
    [3725.4, '62:05'],
    [-1, '0:00'],
  ])('%s s reads %s where minutes run on (note dialog, waiting time)', (sec, clock) => {
    expect(formatMinutesClock(sec)).toBe(clock);
  });
});
