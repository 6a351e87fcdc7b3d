// The session's choice between the local engine and the online one.
import { isOnlineTranscribeReady, readExternalSttOnlineRuntimeConfigFromStorage } from './sttOnlineProviderContract';
import { getSttOnlineProviderDefinition } from './sttOnlineProviders';

/** A file made from a text file has no recording to transcribe. */
export const NO_AUDIO_FOR_TRANSCRIBE_TEXT = '当前文件不包含音频轨道，无法转写。';

export type TranscribeSource = 'local' | 'online';

export const TRANSCRIBE_SOURCE_KEY = 'velto.transcribe.source';
export const TRANSCRIBE_SOURCE_OVERRIDE_KEY = 'velto.transcribe.source.userOverride';

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

function read(key: string): string | null {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string | null): void {
  try {
    if (value === null) session()?.removeItem(key);
    else session()?.setItem(key, value);
  } catch {
    // the choice lives for this page only
  }
}

export function readStoredTranscribeSource(): TranscribeSource {
  return read(TRANSCRIBE_SOURCE_KEY) === 'online' ? 'online' : 'local';
}

export function readTranscribeSourceOverride(): TranscribeSource | null {
  const v = read(TRANSCRIBE_SOURCE_OVERRIDE_KEY);
  return v === 'online' || v === 'local' ? v : null;
}

export function storeTranscribeSource(source: TranscribeSource, asUserChoice: boolean): void {
  write(TRANSCRIBE_SOURCE_KEY, source);
  if (asUserChoice) write(TRANSCRIBE_SOURCE_OVERRIDE_KEY, source);
}

export function clearTranscribeSourceOverride(): void {
  write(TRANSCRIBE_SOURCE_OVERRIDE_KEY, null);
}

export function resolveEffectiveTranscribeSource(onlineReady: boolean = isOnlineTranscribeReady()): TranscribeSource {
  const override = readTranscribeSourceOverride();
  if (override) return override;
  if (onlineReady) return 'online';
  return readStoredTranscribeSource();
}

/**
 * Keeps the stored source in step with the online engine: a source that can
 * no longer run falls back to local (forgetting the choice); an online
 * engine that became ready is taken unless the user chose local.
 */
export function reconcileTranscribeSource(onlineReady: boolean): TranscribeSource {
  const stored = readStoredTranscribeSource();
  if (stored === 'online' && !onlineReady) {
    storeTranscribeSource('local', false);
    clearTranscribeSourceOverride();
    return 'local';
  }
  if (onlineReady && readTranscribeSourceOverride() !== 'local' && stored !== 'online') {
    storeTranscribeSource('online', false);
    return 'online';
  }
  return stored;
}

/** The local engine as the start dialog names it: the recogniser of the selected model and whether it is ready. */
export interface LocalEngineDescription {
  engine: string;
  modelLabel: string;
  ready: boolean;
  /** The companion stopped after its idle time: a run starts it again. */
  sleeping?: boolean;
}

export function resolveTranscribeSourceDescription(
  source: TranscribeSource,
  onlineReady: boolean,
  local: LocalEngineDescription = { engine: 'FunASR', modelLabel: '', ready: false },
): string {
  if (source === 'local') {
    if (local.ready && local.modelLabel) {
      // A label that names its recogniser already ("PocketSphinx 英语…") stands alone.
      const named = local.modelLabel.includes(local.engine) ? local.modelLabel : `${local.engine} · ${local.modelLabel}`;
      return `本机 ${named}${/[\x21-\x7e]$/.test(named) ? ' ' : ''}已就绪，可直接转写。`;
    }
    if (local.sleeping) return `本机 ${local.engine} 已休眠，开始转录时会自动重新启动侧车。`;
    return `本机 ${local.engine}；在环境页完成侧车与模型准备。`;
  }
  if (onlineReady) {
    const def = getSttOnlineProviderDefinition(readExternalSttOnlineRuntimeConfigFromStorage().selectedProviderId);
    return `在线 STT 已就绪 · ${def?.label ?? '云端 STT'}`;
  }
  return '请到「环境 → 在线 STT」保存密钥并探测连接。';
}

export function resolveTranscribeEnvReady(source: TranscribeSource, onlineReady: boolean, localChipOk: boolean): boolean {
  return source === 'online' ? onlineReady : localChipOk;
}

export function shouldBlockTranscribeForLocalModelPrepare(prepareBusy: boolean, source: TranscribeSource, onlineReady: boolean): boolean {
  if (!prepareBusy) return false;
  return !(source === 'online' && onlineReady);
}
