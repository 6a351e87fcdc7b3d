// Terms from a paste: a comma/顿号 list on one line, one term per line, or an
// Excel selection (tab-separated cells, one row per line).

const LIST_SEPARATORS = /[,，;；、]/;
const LIST_SPLIT = /[\n\t,，;；、]+/;

function normalize(text: string): string {
  return text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n').replace(/\u00a0/g, ' ');
}

function unquote(cell: string): string {
  const t = cell.trim();
  if (t.length >= 2 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) return t.slice(1, -1).trim();
  return t;
}

export function splitGlossaryPasteInput(input: string): string[] {
  const text = normalize(input);
  if (text.trim() === '') return [];
  let cells: string[];
  const hasTab = text.includes('\t');
  if (!hasTab && !text.trim().includes('\n') && LIST_SEPARATORS.test(text)) {
    cells = text.split(LIST_SPLIT);
  } else {
    const rows = text.split('\n').filter((l) => l.trim() !== '');
    cells = hasTab ? rows.flatMap((r) => r.split('\t')) : rows.map((r) => r.trim());
  }
  const seen = new Set<string>();
  const out: string[] = [];
  for (const c of cells) {
    const term = unquote(c);
    if (term === '') continue;
    const key = term.toLocaleLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(term);
  }
  return out;
}
