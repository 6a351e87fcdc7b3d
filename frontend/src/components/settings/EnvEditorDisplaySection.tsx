// "转写与波形": the preferences shared with the editor's tool bar. Every
// control writes at once through the display preferences port; a change made
// in the editor shows here at once.
import { useEffect, useId, useState } from 'react';
import {
  PLAYBACK_RATE_MENU_ORDER,
  TRANSCRIPT_FONT_PX_RANGE,
  WAVEFORM_HEIGHT_RANGE,
  formatPlaybackRateLabel,
  parseWaveformHeightDraft,
  type EditorDisplayPrefsPort,
  type PlaybackScrollFollowMode,
} from '../../services/ui/editorDisplayPrefsPort';
import { EnvPrefGroupShell, EnvPrefSwitchRow } from './EnvControls';
import { EnvPanelSelect } from './EnvPanelSelect';

const RATE_OPTIONS = PLAYBACK_RATE_MENU_ORDER.map((r) => ({ value: String(r), label: formatPlaybackRateLabel(r) }));
const FONT_OPTIONS: Array<{ value: string; label: string }> = [];
for (let px = TRANSCRIPT_FONT_PX_RANGE.min; px <= TRANSCRIPT_FONT_PX_RANGE.max; px += 1) FONT_OPTIONS.push({ value: String(px), label: `${px}px` });

const FOLLOW_MODES: ReadonlyArray<{ mode: PlaybackScrollFollowMode; label: string; title: string; hint: string }> = [
  { mode: 'edge', label: '翻页', title: '翻页滚屏：播放头在视口内移动，接近左右边缘时自动滚屏', hint: '播放头在视口内移动，接近左右边缘时自动滚屏' },
  { mode: 'center', label: '居中', title: '居中滚屏：播放头固定在视口中线，波形随播放平移', hint: '播放头固定在视口中线，波形随播放平移' },
];

function WaveformHeightField({ port, stored }: { port: EditorDisplayPrefsPort; stored: number }) {
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  // The draft is discarded whenever the stored height changes.
  useEffect(() => setDraft(null), [stored]);
  const commit = () => {
    if (draft === null) return;
    const px = parseWaveformHeightDraft(draft);
    setDraft(null);
    if (px !== null) port.setWaveformHeightPx(px);
  };
  return (
    <div className="env-field-row">
      <label className="env-field-row__label" htmlFor={id}>
        {`波形高度（${WAVEFORM_HEIGHT_RANGE.min}–${WAVEFORM_HEIGHT_RANGE.max}）`}
      </label>
      <input
        id={id}
        className="field env-number-field"
        type="text"
        inputMode="numeric"
        value={draft ?? String(stored)}
        onChange={(e) => setDraft(e.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            e.currentTarget.blur();
          }
        }}
      />
      <span className="env-field-row__unit">px</span>
    </div>
  );
}

/** Re-read on every change notice (the port hands out a fresh record each read). */
function usePortPrefs(port: EditorDisplayPrefsPort) {
  const [prefs, setPrefs] = useState(() => port.read());
  useEffect(() => {
    setPrefs(port.read());
    return port.subscribe(() => setPrefs(port.read()));
  }, [port]);
  return prefs;
}

export function EnvEditorDisplaySection({ port }: { port: EditorDisplayPrefsPort }) {
  const prefs = usePortPrefs(port);
  return (
    <EnvPrefGroupShell title="转写与波形" description="与转写页工具条共用同一偏好；语段字体族等仍可在编辑器右键调整，语段高度可在悬停语段行底缘拖拽。">
      <EnvPrefSwitchRow
        label="跳段后 loop 播新语段"
        hint="在语段正文按 Enter 一校、Ctrl/⌘+Enter 定稿或 Tab 跳到下一段后，自动 loop 播放新语段（默认关）。"
        checked={prefs.tabAdvanceLoopsSegment}
        onChange={(on) => port.setTabAdvanceLoopsSegment(on)}
      />
      <EnvPrefSwitchRow label="显示波形总览条" hint="主波形下方的 minimap 缩略导航。" checked={prefs.minimapEnabled} onChange={(on) => port.setMinimapEnabled(on)} />
      <EnvPrefSwitchRow
        label="文稿跟随播放"
        hint="播放时弱高亮当前播出语段并自动滚入视口；不改变选中。正在编辑或点选其他语段时暂停跟滚。"
        checked={prefs.transcriptPlaybackFollow}
        onChange={(on) => port.setTranscriptPlaybackFollow(on)}
      />
      <div className="env-field-stack">
        <span className="env-field-row__label">播放头滚屏</span>
        <div className="env-radio-cards" role="radiogroup" aria-label="播放头滚屏方式">
          {FOLLOW_MODES.map((m) => (
            <button
              key={m.mode}
              type="button"
              role="radio"
              aria-checked={prefs.playbackScrollFollowMode === m.mode}
              className={`env-radio-card${prefs.playbackScrollFollowMode === m.mode ? ' env-radio-card--selected' : ''}`}
              title={m.title}
              onClick={() => port.setPlaybackScrollFollowMode(m.mode)}
            >
              <span className="env-radio-card__label">{m.label}</span>
              <span className="env-radio-card__hint">{m.hint}</span>
            </button>
          ))}
        </div>
      </div>
      <EnvPanelSelect<string>
        label="默认播放速度"
        value={String(prefs.globalPlaybackRate)}
        options={RATE_OPTIONS}
        onChange={(v) => port.setGlobalPlaybackRate(Number(v))}
      />
      <EnvPanelSelect<string>
        label="语段正文字号"
        value={String(prefs.transcriptFontPx)}
        options={FONT_OPTIONS}
        onChange={(v) => port.setTranscriptFontPx(Number(v))}
      />
      <WaveformHeightField port={port} stored={prefs.waveformHeightPx} />
      <div className="env-page__actions">
        <button type="button" className="btn btn--small" onClick={() => port.resetLayoutDefaults()}>
          恢复字号与波形高度默认
        </button>
      </div>
    </EnvPrefGroupShell>
  );
}
