// Local calendar dates and clock times, as every view writes them.

const two = (n: number) => String(n).padStart(2, '0');
const asDate = (at: Date | number) => (typeof at === 'number' ? new Date(at) : at);

/** "YYYY-MM-DD" of the local calendar. */
export function formatLocalDate(at: Date | number): string {
  const d = asDate(at);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** "HH:MM" on the local 24-hour clock. */
export function formatLocalTime(at: Date | number): string {
  const d = asDate(at);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** "YYYY-MM-DD HH:MM:SS", local, 24-hour. */
export function formatLocalDateTime(at: Date | number): string {
  const d = asDate(at);
  return `${formatLocalDate(d)} ${formatLocalTime(d)}:${two(d.getSeconds())}`;
}

/** The zh-CN locale's date and time on a 24-hour clock ("2024/3/5 14:07:09"). */
export function formatZhDateTime(at: Date | number): string {
  return asDate(at).toLocaleString('zh-CN', { hour12: false });
}
