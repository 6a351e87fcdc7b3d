// The local ASR section of an imported settings profile follows the rule of
// 「应用并重启侧车」: a model that recognises English only keeps the language
// English, in the page and in the back end's preference, and says so.
import { afterEach, describe, expect, it } from 'vitest';
import { pageSlot } from '../../../services/pageSlots';
import { installFakeShell, settle, type FakeShell } from '../../../testing/fakeShell';
import { createAsrCudaController } from './asrCudaController';
import { createLocalAsrController } from './localAsrController';

const EN = 'velto/pocketsphinx-en-us';
const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';

let shell: FakeShell | null = null;
let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  shell?.uninstall();
  shell = null;
  localStorage.clear();
});

async function mounted() {
  shell = installFakeShell({
    get_local_asr_hub_model_pref: () => null,
    get_local_asr_recognition_language_pref: () => 'zh',
    asr_app_manages_bundled_sidecar: () => true,
    set_local_asr_hub_model_pref: () => null,
    set_local_asr_recognition_language_pref: () => null,
  });
  const asr = createLocalAsrController({ isTranscribing: () => false, isBusy: () => false, cuda: createAsrCudaController({ sleep: async () => undefined }) });
  unmount = asr.mount();
  await settle();
  const section = pageSlot('localAsrProfileSection');
  if (!section) throw new Error('no local ASR profile section');
  const stored = () => shell!.calls.filter((c) => c.cmd === 'set_local_asr_recognition_language_pref').map((c) => c.args.language);
  return { asr, section, stored };
}

describe('the local ASR profile section', () => {
  it.each([
    // model, language in the profile, language before → language after, note
    [EN, 'zh', 'zh', 'en', '识别语言已设为英语：所选模型只识别英语。'],
    [EN, undefined, 'zh', 'en', '识别语言已设为英语：所选模型只识别英语。'],
    [EN, 'en', 'zh', 'en', undefined],
    [EN, 'auto', 'zh', 'auto', undefined],
    [PARAFORMER, 'zh', 'en', 'zh', undefined],
    [undefined, 'ja', 'zh', 'ja', undefined],
  ])('%s with %s (was %s) → %s', async (hub, language, before, after, note) => {
    const p = await mounted();
    p.asr.setRecognitionLanguage(before as 'zh');
    const answer = await p.section.apply({ ...(hub ? { hub_model_id: hub } : {}), ...(language ? { recognition_language: language } : {}) });
    expect(answer).toBe(note);
    expect(p.asr.catalog.getState().recognitionLanguage).toBe(after);
    expect(p.stored()).toEqual([after]);
  });
});
