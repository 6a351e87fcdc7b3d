// The editor's icons: one element per icon whose class has its mask rule.
import { describe, expect, it } from 'vitest';
import { readCspScopeRules } from '../../../utils/cspNonceStyleRegistry';
import { maskIconRules } from '../../ui/maskIcons';
import { buildTranscriptIcon, TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS, type TranscriptIconName } from './transcriptIcons';

describe('transcript icons', () => {
  it('builds one element per icon, sized by class, with its rule in the page', () => {
    for (const [name, size] of [
      ['auto_transcribe', 12],
      ['note', 14],
    ] as Array<[TranscriptIconName, 12 | 14]>) {
      const el = buildTranscriptIcon(name, size);
      expect(el.childNodes).toHaveLength(0);
      expect([...el.classList]).toEqual(['mask-icon', `${TRANSCRIPT_ICON_CLASS}--${name}`, `mask-icon--s${size}`]);
      expect(el.getAttribute('aria-hidden')).toBe('true');
    }
    expect(readCspScopeRules(`mask-icons-${TRANSCRIPT_ICON_CLASS}`)).toBe(maskIconRules(TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS));
  });
});
