// The transcript font: a family from the installed Chinese fonts, its
// weight and italics. The open editor follows at once.
import { useEditorTranscriptAppearance } from '../../hooks/useEditorTranscriptAppearance';
import { transcriptFontFamilyCssStack } from '../../services/editor/editorTranscriptFontCatalogCore';
import { resolveTranscriptFontDisplayLabel } from '../../services/editor/editorTranscriptFontLabels';
import type { TranscriptFontWeight } from '../../services/editor/editorTranscriptFontRuntime';
import { CspLayout } from '../CspLayout';
import { EnvPrefGroupShell, EnvPrefSwitchRow } from './EnvControls';
import { EnvPanelSelect } from './EnvPanelSelect';

function FontSample({ family }: { family: string }) {
  return (
    <CspLayout as="span" className="env-font-sample" layout={{ fontFamily: transcriptFontFamilyCssStack(family) }}>
      语段
    </CspLayout>
  );
}

const WEIGHT_OPTIONS: ReadonlyArray<{ value: '500' | '700'; label: string }> = [
  { value: '500', label: '常规（500）' },
  { value: '700', label: '加粗（700）' },
];

export function EnvTranscriptFontSection() {
  const a = useEditorTranscriptAppearance(false, true, false);
  const labels = new Map(Object.entries(a.fontDisplayLabels));
  // A chosen family that discovery missed stays in effect, shown but not offered.
  const options = a.fontOptions.map((f) => ({ value: f, label: resolveTranscriptFontDisplayLabel(f, labels), preview: <FontSample family={f} /> }));
  return (
    <EnvPrefGroupShell title="语段字体" description="语段正文的字体、字重与斜体，对所有文件生效；字号见下方「语段正文字号」。">
      <EnvPanelSelect<string>
        label={a.fontLoadBusy ? '正文字体（检测中…）' : '正文字体'}
        value={a.transcriptFontFamily}
        valueLabel={resolveTranscriptFontDisplayLabel(a.transcriptFontFamily, labels)}
        options={options}
        disabled={a.transcriptFontControlDisabled}
        onChange={a.setTranscriptFontFamily}
      />
      <EnvPanelSelect<'500' | '700'>
        label="字重"
        value={a.transcriptFontWeight === 700 ? '700' : '500'}
        options={WEIGHT_OPTIONS}
        disabled={a.transcriptFontControlDisabled}
        onChange={(v) => a.setTranscriptFontWeight(Number(v) as TranscriptFontWeight)}
      />
      <EnvPrefSwitchRow label="斜体" checked={a.transcriptFontItalic} disabled={a.transcriptFontControlDisabled} onChange={a.setTranscriptFontItalic} />
    </EnvPrefGroupShell>
  );
}
