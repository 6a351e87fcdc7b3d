// Default file names for exports: one safe name on every file system the
// user may carry the file to (Windows reserved names included).

export type ExportExtension = 'txt' | 'srt' | 'docx' | 'zip';

const RESERVED = new Set([
  'CON',
  'PRN',
  'AUX',
  'NUL',
  ...Array.from({ length: 9 }, (_, i) => `COM${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `LPT${i + 1}`),
]);

// Control characters and the characters some file system refuses.
const UNSAFE = /[\u0000-\u001f/\\?%*:|<>"]/gu;

export function safeExportBasename(label: string, ext: ExportExtension): string {
  let base = label.replace(UNSAFE, '_').replace(/_+/g, '_');
  base = base.replace(/^[.\s]+|[.\s]+$/gu, '');
  if (RESERVED.has(base.toUpperCase())) base += '_';
  if (/^_*$/.test(base)) base = 'export';
  return `${base}.${ext}`;
}

/** "{stem}-{mode label}.docx", the stem being the label or "export". */
export function docxExportBasename(label: string, modeLabel: string): string {
  const stem = label.trim() === '' ? 'export' : label.trim();
  return safeExportBasename(`${stem}-${modeLabel}`, 'docx');
}

/** The open file's trimmed name, else the project's name. */
export function exportLabelOf(fileName: string | null | undefined, projectName: string | null | undefined): string {
  const f = (fileName ?? '').trim();
  return f !== '' ? f : (projectName ?? '').trim();
}
