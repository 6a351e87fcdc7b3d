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

export interface GlossaryPasteSplit {
  terms: string[];
  /** Pieces dropped as another spelling of an earlier term. */
  duplicates: number;
}

export function splitGlossaryPaste(input: string): GlossaryPasteSplit {
  const text = normalize(input);
  if (text.trim() === '') return { terms: [], duplicates: 0 };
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
  let duplicates = 0;
  for (const c of cells) {
    const term = unquote(c);
    if (term === '') continue;
    const key = term.toLocaleLowerCase();
    if (seen.has(key)) {
      duplicates += 1;
      continue;
    }
    seen.add(key);
    out.push(term);
  }
  return { terms: out, duplicates };
}

export function splitGlossaryPasteInput(input: string): string[] {
  return splitGlossaryPaste(input).terms;
}
