// The stage-B progress bar: the batch in flight and its percentage.
export function describeStageBProgress(done: number, total: number): { percent: number; detail: string } {
  const t = Math.max(total, 1);
  const completed = Math.min(Math.max(done, 0), t);
  const active = completed >= t ? t : completed + 1;
  const percent = completed >= t ? 100 : Math.min(99, Math.round((100 * completed) / t));
  return { percent, detail: `批次 ${active} / ${t}` };
}
