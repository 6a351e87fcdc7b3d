import { describe, expect, it, vi } from 'vitest';
import type { SettingsProfile, SettingsProfileLlm, SettingsProfileOnlineStt } from '../../ipc/types/profile';
import type { EditorDisplayPrefsPort, EditorDisplayPrefsState } from '../ui/editorDisplayPrefsPort';
import {
  applySettingsProfile,
  buildSettingsProfile,
  profileAccentColor,
  registeredSettingsProfileAdapters,
  registerSettingsProfileSection,
  settingsProfileImportedText,
  type SettingsProfileContext,
} from './settingsProfile';

function context(prefs?: Partial<EditorDisplayPrefsState>) {
  const state: EditorDisplayPrefsState = {
    waveformHeightPx: 220,
    transcriptFontPx: 13,
    minimapEnabled: true,
    playbackScrollFollowMode: 'edge',
    globalPlaybackRate: 1.5,
    tabAdvanceLoopsSegment: false,
    transcriptPlaybackFollow: true,
    ...prefs,
  };
  const port: EditorDisplayPrefsPort = {
    read: () => ({ ...state }),
    subscribe: () => () => undefined,
    setWaveformHeightPx: vi.fn((px) => void (state.waveformHeightPx = Math.min(280, Math.max(56, Math.round(px))))),
    setTranscriptFontPx: vi.fn((px) => void (state.transcriptFontPx = Math.min(44, Math.max(11, Math.round(px))))),
    setMinimapEnabled: vi.fn((on) => void (state.minimapEnabled = on)),
    setPlaybackScrollFollowMode: vi.fn((m) => void (state.playbackScrollFollowMode = m)),
    setGlobalPlaybackRate: vi.fn((r) => void (state.globalPlaybackRate = r)),
    setTabAdvanceLoopsSegment: vi.fn((on) => void (state.tabAdvanceLoopsSegment = on)),
    setTranscriptPlaybackFollow: vi.fn((on) => void (state.transcriptPlaybackFollow = on)),
    resetLayoutDefaults: vi.fn(),
  };
  const appearance = { theme: 'default', accent: '#c58a43' };
  const llm = { read: vi.fn<() => SettingsProfileLlm | undefined>(), apply: vi.fn() };
  const onlineStt = { read: vi.fn<() => SettingsProfileOnlineStt | undefined>(), apply: vi.fn() };
  const localAsr = { read: vi.fn(() => ({ hub_model_id: 'iic/SenseVoiceSmall', recognition_language: ' ' })), apply: vi.fn() };
  const ctx: SettingsProfileContext = {
    adapters: { llm, onlineStt, localAsr },
    displayPrefs: port,
    appearance: {
      read: () => ({ shellThemeId: appearance.theme, accentColor: appearance.accent }),
      applyShellTheme: (id) => void (appearance.theme = id),
      applyAccentColor: (c) => void (appearance.accent = c),
    },
  };
  return { ctx, state, appearance, llm, onlineStt, localAsr, port };
}

describe('profile export', () => {
  it('writes version 2 with only the known fields: key ids, never keys', () => {
    const c = context({ playbackScrollFollowMode: 'center' });
    c.llm.read.mockReturnValue({
      provider_id: 'deepseek',
      base_url: 'https://api.example/v1',
      model: 'deepseek-chat',
      api_key_id: 'default',
      prompt: { stage_b_system: '  ', export_polish_system: '润色' },
      // Whatever else a store holds stays out.
      ...({ api_key: 'sk-secret' } as object),
    });
    c.onlineStt.read.mockReturnValue({ enabled: true, provider_id: 'openai', timeout_ms: 60000.4, endpoint: '', ...({ secret: 'x' } as object) });
    const p = buildSettingsProfile(c.ctx);
    expect(p).toEqual({
      version: 2,
      llm: { provider_id: 'deepseek', base_url: 'https://api.example/v1', model: 'deepseek-chat', api_key_id: 'default', prompt: { export_polish_system: '润色' } },
      online_stt: { enabled: true, provider_id: 'openai', timeout_ms: 60000 },
      editor: {
        tab_advance_loops_segment: false,
        waveform_minimap: true,
        playback_scroll_follow: true,
        transcript_playback_follow: true,
        global_playback_rate: 1.5,
        transcript_font_px: 13,
        waveform_height_px: 220,
        shell_theme: 'default',
        accent_color: '#c58a43',
      },
      local_asr: { hub_model_id: 'iic/SenseVoiceSmall' },
    });
    expect(JSON.stringify(p)).not.toContain('secret');
  });

  it('leaves out what has no adapter or no display preferences', () => {
    const c = context();
    const p = buildSettingsProfile({ ...c.ctx, adapters: {}, displayPrefs: null });
    expect(p).toEqual({ version: 2, editor: { shell_theme: 'default', accent_color: '#c58a43' } });
  });
});

describe('profile import', () => {
  const editor = { waveform_height_px: 300, transcript_font_px: 99, shell_theme: 'dark-gray', accent_color: '#0078d4', playback_scroll_follow: false };

  it('refuses version 3 and applies nothing', async () => {
    const c = context();
    await expect(applySettingsProfile({ version: 3, editor } as unknown as SettingsProfile, c.ctx)).rejects.toThrow(
      '仅支持导入 version=1 或 2 的 profile，当前为 3。',
    );
    expect(c.appearance.theme).toBe('default');
  });

  it('applies every other section when the LLM provider is unknown, and names only the LLM section', async () => {
    const c = context();
    const profile: SettingsProfile = {
      version: 2,
      llm: { provider_id: 'x', base_url: 'https://a', model: 'm' },
      online_stt: { enabled: true, provider_id: 'openai', timeout_ms: 1000 },
      editor,
      local_asr: { recognition_language: 'zh' },
    };
    await expect(applySettingsProfile(profile, c.ctx)).rejects.toThrow(
      /^不支持的 LLM provider：x（「LLM」部分未导入；已导入：在线 STT、转写编辑偏好、本机 ASR）$/,
    );
    expect(c.llm.apply).not.toHaveBeenCalled();
    expect(c.onlineStt.apply).toHaveBeenCalledWith(expect.objectContaining({ provider_id: 'openai' }));
    expect(c.state.waveformHeightPx).toBe(280);
    expect(c.localAsr.apply).toHaveBeenCalledWith({ recognition_language: 'zh' });
  });

  it('keeps the llm section applied when the online provider is unknown', async () => {
    const c = context();
    const profile: SettingsProfile = {
      version: 1,
      llm: { provider_id: ' ollama ', base_url: 'http://127.0.0.1:11434/v1', model: 'qwen2.5:7b' },
      online_stt: { enabled: true, provider_id: 'aliyun-nls', timeout_ms: 1000 },
    };
    await expect(applySettingsProfile(profile, c.ctx)).rejects.toThrow('不支持的在线 STT provider：aliyun-nls（「在线 STT」部分未导入；已导入：LLM）');
    expect(c.llm.apply).toHaveBeenCalledWith(expect.objectContaining({ provider_id: 'ollama' }));
  });

  it('applies the editor section of version 2 with clamping; version 1 ignores it', async () => {
    const c = context();
    await applySettingsProfile({ version: 1, editor } as SettingsProfile, c.ctx);
    expect(c.state.waveformHeightPx).toBe(220);
    await applySettingsProfile({ version: 2, editor, local_asr: { hub_model_id: 'velto/pocketsphinx-en-us' } }, c.ctx);
    expect(c.state).toMatchObject({ waveformHeightPx: 280, transcriptFontPx: 44, playbackScrollFollowMode: 'edge' });
    expect(c.appearance).toEqual({ theme: 'dark-gray', accent: '#0078d4' });
    expect(c.localAsr.apply).toHaveBeenCalledWith({ hub_model_id: 'velto/pocketsphinx-en-us' });
  });

  it('round-trips: an exported profile imported elsewhere restores the editor preferences', async () => {
    const source = context({ waveformHeightPx: 150, transcriptFontPx: 18, minimapEnabled: false, playbackScrollFollowMode: 'center', globalPlaybackRate: 0.75 });
    source.appearance.theme = 'black';
    source.appearance.accent = '#107c10';
    const exported = buildSettingsProfile(source.ctx);
    const target = context();
    await applySettingsProfile(JSON.parse(JSON.stringify(exported)), target.ctx);
    expect(target.state).toEqual(source.state);
    expect(target.appearance).toEqual(source.appearance);
  });

  it.each([
    [{ accent_color: '#ABC' }, '#aabbcc'],
    [{ accent_color: 'nope', accent_theme: 'purple' }, '#3d4f5d'],
    [{ accent_theme: 'teal' }, '#038387'],
    [{ accent_theme: 'unknown' }, null],
    [{}, null],
  ])('accent of %j → %s', (e, expected) => {
    expect(profileAccentColor(e)).toBe(expected);
  });

  it('names each section that cannot be applied with its reason, and what was applied', async () => {
    const c = context();
    const online = { enabled: true, provider_id: 'deepgram', timeout_ms: 120000 };
    // No adapter on this page for the local section: no silent success.
    await expect(
      applySettingsProfile({ version: 2, online_stt: online, local_asr: { recognition_language: 'en' } }, { ...c.ctx, adapters: { onlineStt: c.onlineStt } }),
    ).rejects.toThrow('（「本机 ASR」部分未导入；已导入：在线 STT）');
    c.onlineStt.apply.mockImplementation(() => {
      throw new Error('在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。');
    });
    await expect(
      applySettingsProfile({ version: 2, llm: { provider_id: 'x', base_url: 'https://a', model: 'm' }, online_stt: online, editor }, c.ctx),
    ).rejects.toThrow(
      /^不支持的 LLM provider：x（「LLM」部分未导入）；在线 STT 端点须使用 HTTPS.*（「在线 STT」部分未导入；已导入：转写编辑偏好）$/,
    );
    expect(c.state.waveformHeightPx).toBe(280);
    c.onlineStt.apply.mockReset();
    expect(await applySettingsProfile({ version: 2, online_stt: online, editor, local_asr: { recognition_language: 'en' } }, c.ctx)).toEqual({
      applied: ['online_stt', 'editor', 'local_asr'],
      notes: [],
    });
  });

  it('counts a section the back end left out as not applied, with its Chinese reason, among the others in order', async () => {
    const c = context();
    const online = { enabled: true, provider_id: 'deepgram', timeout_ms: 120000 };
    const reason = '波形高度 waveform_height_px 须为正整数，文件中为 -3';
    const profile: SettingsProfile = {
      version: 2,
      llm: { provider_id: 'x', base_url: 'https://a', model: 'm' },
      online_stt: online,
      local_asr: { recognition_language: 'en' },
      skipped_sections: [{ section: 'editor', field: 'waveform_height_px', reason, message: `转写编辑偏好：${reason}` }],
    };
    await expect(applySettingsProfile(profile, c.ctx)).rejects.toThrow(
      `不支持的 LLM provider：x（「LLM」部分未导入）；${reason}（「转写编辑偏好」部分未导入；已导入：在线 STT、本机 ASR）`,
    );
    expect(c.state.waveformHeightPx).toBe(220);
    expect(c.localAsr.apply).toHaveBeenCalledWith({ recognition_language: 'en' });
  });

  it('passes on the notes of the sections that were changed to fit', async () => {
    const c = context();
    const note = '识别语言已设为英语：所选模型只识别英语。';
    c.localAsr.apply.mockResolvedValue(note);
    const r = await applySettingsProfile({ version: 2, local_asr: { hub_model_id: 'velto/pocketsphinx-en-us', recognition_language: 'zh' } }, c.ctx);
    expect(r).toEqual({ applied: ['local_asr'], notes: [note] });
    expect(settingsProfileImportedText(r)).toBe(`已导入；若本机无对应密钥，请在各页重新保存。${note}`);
    await expect(
      applySettingsProfile({ version: 2, llm: { provider_id: 'x', base_url: 'https://a', model: 'm' }, local_asr: { recognition_language: 'zh' } }, c.ctx),
    ).rejects.toThrow(`不支持的 LLM provider：x（「LLM」部分未导入；已导入：本机 ASR）${note}`);
  });

  it('keeps the theme and accent for an unknown theme and an unusable colour, and says so', async () => {
    const c = context();
    const r = await applySettingsProfile({ version: 2, editor: { shell_theme: 'neon', accent_color: '#zz', waveform_height_px: 300 } }, c.ctx);
    expect(c.appearance).toEqual({ theme: 'default', accent: '#c58a43' });
    expect(c.state.waveformHeightPx).toBe(280);
    expect(r).toEqual({ applied: ['editor'], notes: ['界面主题「neon」在本机不可用，已保留当前主题。强调色「#zz」无效，已保留当前强调色。'] });
    // A legacy preset of a known name still gives its colour, without a note.
    expect(await applySettingsProfile({ version: 2, editor: { accent_color: 'nope', accent_theme: 'teal' } }, c.ctx)).toEqual({ applied: ['editor'], notes: [] });
  });
});

describe('registered sections', () => {
  it('reads the slots at each export: a section while its adapter is registered, none after its release', () => {
    const llm = { read: () => undefined, apply: vi.fn() };
    const localAsr = { read: () => ({ hub_model_id: 'm', recognition_language: 'zh' }), apply: vi.fn() };
    const releaseLlm = registerSettingsProfileSection('llm', llm);
    expect(registeredSettingsProfileAdapters()).toEqual({ llm });
    const releaseLocalAsr = registerSettingsProfileSection('localAsr', localAsr);
    expect(registeredSettingsProfileAdapters()).toEqual({ llm, localAsr });
    releaseLlm();
    expect(registeredSettingsProfileAdapters()).toEqual({ localAsr });
    releaseLocalAsr();
    expect(registeredSettingsProfileAdapters()).toEqual({});
  });
});
