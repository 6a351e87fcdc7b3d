import { describe, expect, it } from 'vitest';
import type { EditLogEntryDto } from '../editor/editLogHistory';
import { fingerprintExportPolishSegments } from '../postprocess/exportPolishRevision';
import type { ExportPolishResult } from '../postprocess/exportPolishTypes';
import { buildDeliveryExportAppendixLines } from './exportDeliveryAppendix';
import { layOutPolishInBlocks } from './exportDocxDeliveryBlocks';
import { planDeliveryDocxExport } from './exportDeliveryPlan';

let id = 0;
const row = (detail: object, kind = 'save_segments'): EditLogEntryDto => ({
  id: (id += 1),
  project_id: 'p',
  at_ms: Date.UTC(2025, 0, 1, 2, 0, id),
  kind,
  detail: JSON.stringify({ file_id: 'f1', ...detail }),
  has_snapshot: true,
});

/** The two sides of every "→" in a line. */
const arrows = (line: string) => [...line.matchAll(/「([^」]*)」→「([^」]*)」/g)].map((m) => [m[1], m[2]]);

describe('revision appendix', () => {
  const a = 'A'.repeat(50);
  const b = 'B'.repeat(50);
  const rows = [
    // A split: the summary names the first change, which is not repeated.
    row({
      summary: '语段 2：「Their estate was large」→「Their estate was」 等 2 处正文',
      text_changes: [
        { segment_idx: 1, uid: 'u1', before: 'Their estate was large', after: 'Their estate was' },
        { segment_idx: 2, uid: 'u2', before: '', after: 'large' },
      ],
    }),
    // A learned pair: its summary, then only the text change.
    row({
      summary: '纠错记忆：「智控」→「制控」',
      correction_pairs: [{ before: '智控', after: '制控' }],
      text_changes: [{ segment_idx: 0, uid: 'u0', before: '智控系统', after: '制控系统' }],
    }),
    // The export's own record: the whole text on both sides, changed at its end.
    row(
      {
        summary: '导出大模型润色：2 条语段 → 1 个自然段',
        text_changes: [{ segment_idx: 0, uid: '', before: `${a}\u001e${b}`, after: `${a} ${b}.` }],
      },
      'export_llm_polish',
    ),
    row({ summary: '别的文件', file_id: 'f2' }),
    row({ summary: '导入' }, 'project_import'),
  ];

  it('shows each change once, both sides cut around their difference', () => {
    const lines = buildDeliveryExportAppendixLines(rows, 'f1').map((l) => l.replace(/^.* · /, ''));
    expect(lines).toEqual([
      '语段 2：「Their estate was large」→「Their estate was」 等 2 处正文',
      '  语段 3：「」→「large」',
      '纠错记忆：「智控」→「制控」',
      '  语段 1：「智控系统」→「制控系统」',
      '导出大模型润色：2 条语段 → 1 个自然段',
      // An older export's record of the whole text names no one segment.
      `  全文：「…${'B'.repeat(20)}」→「…${'B'.repeat(20)}.」`,
    ]);
    for (const line of lines) for (const [before, after] of arrows(line)) expect(before).not.toBe(after);
  });

  it('lists no change whose two sides read the same', () => {
    const same = `${'a'.repeat(80)} well said, i think.`;
    const listed = [
      // An older polish wholly reverted: the whole text on both sides, joined two ways.
      row({ summary: '导出大模型润色：2 条语段 → 1 个自然段', text_changes: [{ segment_idx: 0, uid: '', before: `${'a'.repeat(80)}\u001ewell said, i think.`, after: same }] }, 'export_llm_polish'),
      // A polish that changed nothing.
      row({ op: 'export_llm_polish', summary: '导出大模型润色：2 条语段 → 2 个自然段', text_changes: [] }, 'export_llm_polish'),
      // A save whose first change differs in white space only: its summary named it.
      row({
        summary: '语段 1：「a  b」→「a b」 等 2 处正文',
        text_changes: [
          { segment_idx: 0, uid: 'u0', before: 'a  b', after: 'a b' },
          { segment_idx: 5, uid: 'u5', before: '第六段', after: '第六段。' },
        ],
      }),
      row({ summary: '语段 3：「同」→「同 」', text_changes: [{ segment_idx: 2, uid: 'u2', before: '同', after: '同 ' }] }),
      // A row without changes keeps its line.
      row({ count: 3 }),
    ];
    const lines = buildDeliveryExportAppendixLines(listed, 'f1').map((l) => l.replace(/^.* · /, ''));
    expect(lines).toEqual(['语段 6：「第六段」→「第六段。」', '保存语段（3）']);
  });
});

describe('polish in delivery blocks', () => {
  const lines = ['今天天气', '很好', '第二块'];
  const polish: ExportPolishResult = {
    paragraphs: ['今天天气，很好。第二块。'],
    correctedLines: ['今天天气，', '很好。', '第二块。'],
    lineChanges: [],
    breakAfterLine: [],
    diagnosticHint: null,
    segmentsFingerprint: fingerprintExportPolishSegments(lines),
    reconcileStats: { llmCount: 3, segmentCount: 3, paddedFromBefore: 0, mergedSegmentPairs: 0, paddedLineIndices: [] },
  };
  const blocks = [
    { startSec: 0, endSec: 4, segmentCount: 2 },
    { startSec: 10, endSec: 12, segmentCount: 1 },
  ];

  it('counts the paragraphs the document holds, one per block here', () => {
    const laid = layOutPolishInBlocks(polish, blocks);
    expect(laid.result.paragraphs).toEqual(['今天天气，很好。', '第二块。']);
    expect(laid.paragraphCounts).toEqual([1, 1]);
    const plan = planDeliveryDocxExport({
      request: { mode: 'clean', includeRevisionAppendix: true, polishResult: laid.result },
      metadata: null,
      fileId: 'f1',
      appendixLines: [],
      segmentLines: lines,
      lineSegments: lines.map((_, idx) => ({ idx, uid: `u${idx}` })),
      polishBlockReason: null,
      modelName: '',
    });
    expect(plan.ok && plan.docxOptions.appendixLines.slice(0, 2)).toEqual(['— 本次导出大模型润色 —', '语段 3 条 → 润色后 2 个自然段。']);
    expect(plan.ok && plan.recordEditLog.kind === 'export_llm_polish' && plan.recordEditLog.detail.paragraph_count_after).toBe(2);
  });

  it('leaves a result without corrected lines as it is', () => {
    expect(layOutPolishInBlocks({ ...polish, correctedLines: [] }, blocks)).toEqual({ result: { ...polish, correctedLines: [] }, paragraphCounts: null });
  });
});
