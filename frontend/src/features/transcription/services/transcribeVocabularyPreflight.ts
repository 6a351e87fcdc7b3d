// The term-bias lines shown before and during a run.
import { glossaryHotwordsPreview } from '../../../ipc/glossaryApi';
import type { GlossaryHotwordsPreview } from '../ipc/types/transcribe';
import { glossaryBiasPreflightLineForProviderId } from './sttVocabularyBias';
import { catalogLabelFor, type LocalAsrCatalogStatusItem, readStoredHubModelId } from '../../localAsr';

export interface TranscribeVocabularyPreflightSummary {
  preview: GlossaryHotwordsPreview;
  onlineMode: boolean;
  localModelLabel: string;
  onlineProviderId: string | null;
}

export function formatTranscribeVocabularyPreflightLines(s: TranscribeVocabularyPreflightSummary): string[] {
  const lines: string[] = [];
  if (s.preview.enabledEntryCount <= 0) {
    lines.push('转写词汇表暂无纳入热词的词条，专名可能听错；请添加希望听成的正形并勾选「纳入下次转写（热词）」。');
  }
  const terms = s.preview.includedTermCount;
  if (terms > 0) {
    lines.push(
      `将携带 ${terms} 个热词（${s.preview.enabledEntryCount} 条词条）。${
        s.preview.truncated ? `；另有 ${s.preview.droppedTermCount} 个因超出上限未纳入。` : ''
      }`.replace('。；', '；'),
    );
  }
  if (s.onlineMode && s.onlineProviderId) lines.push(glossaryBiasPreflightLineForProviderId(s.onlineProviderId));
  else lines.push(`本机 ${s.localModelLabel}：术语随转写提交。`);
  return lines;
}

export async function loadTranscribeVocabularyPreflight(o: {
  onlineMode: boolean;
  onlineProviderId: string | null;
  catalogStatus: readonly LocalAsrCatalogStatusItem[] | null;
}): Promise<string[]> {
  const preview = await glossaryHotwordsPreview();
  if (!preview) throw new Error('hot-word preview reply unreadable');
  const hub = readStoredHubModelId();
  return formatTranscribeVocabularyPreflightLines({
    preview,
    onlineMode: o.onlineMode,
    onlineProviderId: o.onlineProviderId,
    localModelLabel: catalogLabelFor(hub, o.catalogStatus) ?? hub,
  });
}
