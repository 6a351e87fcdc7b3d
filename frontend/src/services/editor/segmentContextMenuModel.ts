// The entries of a segment's right-click menu: only what is possible right
// now, never greyed entries. Pure: the editor view hands in the segment,
// the selection and the transcript appearance, and dispatches the chosen key.
import type { SegmentDto } from '../../ipc/types/project';
import { editorShortcutMenuHint } from '../shortcuts/editorShortcutHints';
import type { ShortcutPlatform } from '../shortcuts/editorShortcutDefinitions';
import { segmentCanFinalize, segmentCanMarkFirstProof } from './segmentConfirmEligible';

export type SegmentContextMenuOrigin = 'segmentList' | 'waveform';

export interface SegmentContextMenuOpen {
  x: number;
  y: number;
  segmentIdx: number;
  pointerTimeSec: number;
  origin: SegmentContextMenuOrigin;
  selectionText: string;
}

export interface SegmentMenuItem {
  key: string;
  label: string;
  disabled?: boolean;
  checked?: boolean;
  shortcutHint?: string;
  /** Draws the label in its own font family or size. */
  labelStyle?: { fontFamily?: string; fontSizePx?: number };
  children?: SegmentMenuItem[];
}

export type SegmentContextMenuKey = 'delete' | 'mergePrev' | 'mergeNext' | 'mergeRange' | 'splitAtPointer' | 'markFirstProof' | 'markFinalized';

export interface SegmentMenuSelection {
  lo: number;
  hi: number;
  count: number;
  contiguous: boolean;
  indices: readonly number[];
}

export interface SegmentMenuAppearance {
  fontFamily: string;
  fontWeight: 500 | 700;
  italic: boolean;
  fontSizePx: number;
  fontSizeMin: number;
  fontSizeMax: number;
  fontOptions: readonly string[];
  fontLabels: Readonly<Record<string, string>>;
  disabled: boolean;
}

export interface SegmentRowMenuInput {
  segmentIdx: number;
  segments: readonly SegmentDto[];
  busy: boolean;
  pointerTimeSec: number;
  origin: SegmentContextMenuOrigin;
  selectionText: string;
  clipboardHasText: boolean;
  appearance: SegmentMenuAppearance;
  selection: SegmentMenuSelection;
  platform?: ShortcutPlatform;
}

/** The split entry needs the pointer this far inside the segment. */
const SPLIT_EDGE_SEC = 0.02;

const isFrozen = (segments: readonly SegmentDto[], i: number) => segments[i]?.frozen === true;

function selectedIndices(sel: SegmentMenuSelection): number[] {
  if (sel.indices.length > 0) return [...sel.indices];
  const out: number[] = [];
  for (let i = sel.lo; i <= sel.hi; i += 1) out.push(i);
  return out;
}

export function segmentAnnotationMenuLabel(seg: SegmentDto | undefined): string {
  return segmentHasAnnotation(seg) ? '编辑备注…' : '添加备注…';
}

export function segmentHasAnnotation(seg: SegmentDto | undefined): boolean {
  return (seg?.annotation ?? '').trim() !== '';
}

/** Trimmed; empty means no note. */
export function normalizeSegmentAnnotationInput(raw: string | null | undefined): string | null {
  const t = (raw ?? '').trim();
  return t === '' ? null : t;
}

/** The structure part: merge, delete, split and the stage marks. */
export function buildSegmentContextMenuItems(input: SegmentRowMenuInput): SegmentMenuItem[] {
  const { segments, segmentIdx: idx, selection: sel, platform } = input;
  const hint = (id: Parameters<typeof editorShortcutMenuHint>[0]) => editorShortcutMenuHint(id, platform);
  const multi = sel.count > 1;
  const selected = multi ? selectedIndices(sel) : [idx];
  const anyFrozen = selected.some((i) => isFrozen(segments, i)) || isFrozen(segments, idx);
  if (multi) {
    if (anyFrozen) return [];
    const out: SegmentMenuItem[] = [];
    if (sel.lo < sel.hi && sel.contiguous) out.push({ key: 'mergeRange', label: `合并 ${sel.count} 条语段`, shortcutHint: hint('segment.mergeNext') });
    out.push({ key: 'delete', label: `删除 ${sel.count} 条语段`, shortcutHint: hint('segment.delete') });
    return out;
  }
  const seg = segments[idx];
  if (!seg || anyFrozen) return [];
  const out: SegmentMenuItem[] = [];
  if (segmentCanMarkFirstProof(segments, idx, input.busy)) out.push({ key: 'markFirstProof', label: '标记一校', shortcutHint: hint('workflow.firstProofAdvance') });
  if (segmentCanFinalize(segments, idx, input.busy)) out.push({ key: 'markFinalized', label: '标记定稿', shortcutHint: hint('workflow.confirmAdvance') });
  if (idx > 0 && !isFrozen(segments, idx - 1)) out.push({ key: 'mergePrev', label: '与上一条合并', shortcutHint: hint('segment.mergePrev') });
  if (idx < segments.length - 1 && !isFrozen(segments, idx + 1)) out.push({ key: 'mergeNext', label: '与下一条合并', shortcutHint: hint('segment.mergeNext') });
  out.push({ key: 'delete', label: '删除', shortcutHint: hint('segment.delete') });
  const t = input.pointerTimeSec;
  if (input.origin === 'waveform' && seg.start_sec + SPLIT_EDGE_SEC < t && t < seg.end_sec - SPLIT_EDGE_SEC) {
    out.push({ key: 'splitAtPointer', label: '在指针时间拆分' });
  }
  return out;
}

function appearanceSubmenu(a: SegmentMenuAppearance): SegmentMenuItem {
  const fonts: SegmentMenuItem[] =
    a.fontOptions.length === 0
      ? [{ key: 'font:__empty', label: '无可用字体', disabled: true }]
      : a.fontOptions.map((f) => ({ key: `font:${f}`, label: a.fontLabels[f] ?? f, checked: f === a.fontFamily, labelStyle: { fontFamily: f } }));
  const sizes: SegmentMenuItem[] = [];
  for (let px = a.fontSizeMin; px <= a.fontSizeMax; px += 1) {
    sizes.push({ key: `fontSize:${px}`, label: `${px}px`, checked: px === a.fontSizePx, labelStyle: { fontSizePx: px } });
  }
  return {
    key: 'appearance',
    label: '文本外观',
    children: [
      { key: 'fontMenu', label: '字体', children: fonts },
      { key: 'fontSizeMenu', label: '字号', children: sizes },
      { key: 'toggleBold', label: '加粗', checked: a.fontWeight === 700 },
      { key: 'toggleItalic', label: '斜体', checked: a.italic },
    ],
  };
}

/** The full menu; busy gives none (nothing opens). */
export function buildSegmentRowContextMenuItems(input: SegmentRowMenuInput): SegmentMenuItem[] {
  if (input.busy) return [];
  const { segments, segmentIdx: idx, selection: sel, platform } = input;
  const hint = (id: Parameters<typeof editorShortcutMenuHint>[0]) => editorShortcutMenuHint(id, platform);
  const multi = sel.count > 1;
  const selected = multi ? selectedIndices(sel) : [];
  const frozenInSelection = selected.some((i) => isFrozen(segments, i)) || isFrozen(segments, idx);
  const freeze: SegmentMenuItem = multi
    ? { key: 'toggleFreeze', label: selected.some((i) => !isFrozen(segments, i)) ? '冻结选中语段' : '解冻选中语段', shortcutHint: hint('segment.freezeToggle') }
    : { key: 'toggleFreeze', label: isFrozen(segments, idx) ? '解冻语段' : '冻结语段', shortcutHint: hint('segment.freezeToggle') };
  if (input.origin === 'waveform') return [freeze, ...buildSegmentContextMenuItems(input)];
  const out: SegmentMenuItem[] = [
    freeze,
    { key: 'editAnnotation', label: segmentAnnotationMenuLabel(segments[idx]), shortcutHint: hint('workflow.segmentAnnotation') },
  ];
  const hasText = input.selectionText.trim() !== '';
  if (!multi) {
    if (hasText) out.push({ key: 'copyText', label: '复制', shortcutHint: hint('edit.copy') });
    if (hasText && !frozenInSelection) out.push({ key: 'cutText', label: '剪切', shortcutHint: hint('edit.cut') });
    if (!frozenInSelection && input.clipboardHasText) out.push({ key: 'pasteText', label: '粘贴', shortcutHint: hint('edit.paste') });
    if (hasText && !frozenInSelection) out.push({ key: 'addCorrectionMemory', label: '纳入更正记忆…', shortcutHint: hint('workflow.addCorrectionMemory') });
  }
  out.push(...buildSegmentContextMenuItems(input));
  if (!multi && !hasText && !frozenInSelection && !input.appearance.disabled) out.push(appearanceSubmenu(input.appearance));
  return out;
}

const TEXT_KEYS = new Set(['copyText', 'cutText', 'pasteText', 'addCorrectionMemory', 'toggleBold', 'toggleItalic']);

export function isSegmentTextContextMenuKey(key: string): boolean {
  return TEXT_KEYS.has(key) || key.startsWith('font:') || key.startsWith('fontSize:');
}

export function parseFontFamilyFromContextMenuKey(key: string): string | null {
  if (!key.startsWith('font:')) return null;
  const f = key.slice('font:'.length);
  return f === '' || f === '__empty' ? null : f;
}

export function parseFontSizeFromContextMenuKey(key: string): number | null {
  if (!key.startsWith('fontSize:')) return null;
  const raw = key.slice('fontSize:'.length).trim();
  const n = raw === '' ? NaN : Number(raw);
  return Number.isFinite(n) ? Math.round(n) : null;
}
