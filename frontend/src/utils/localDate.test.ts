import { describe, expect, it } from 'vitest';
import { formatLocalDate, formatLocalDateTime, formatLocalTime, formatZhDateTime } from './localDate';

describe('local dates', () => {
  it.each([
    [new Date(2024, 2, 5, 9, 7, 3), '2024-03-05', '09:07', '2024-03-05 09:07:03', '2024/3/5 09:07:03'],
    [new Date(2024, 11, 25, 23, 59, 9), '2024-12-25', '23:59', '2024-12-25 23:59:09', '2024/12/25 23:59:09'],
  ])('%s reads in each form, from a date or its milliseconds', (d, day, time, dateTime, zh) => {
    for (const at of [d, d.getTime()]) {
      expect([formatLocalDate(at), formatLocalTime(at), formatLocalDateTime(at), formatZhDateTime(at)]).toEqual([day, time, dateTime, zh]);
    }
  });
});
