// The editor's mask icons: each icon's rule carries a well-formed SVG of all
// its shapes, and an icon is one element whose class has such a rule.
import { describe, expect, it } from 'vitest';
import { readCspScopeRules } from '../../../utils/cspNonceStyleRegistry';
import { buildTranscriptIcon, TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS, transcriptIconRules, type TranscriptIconName } from './transcriptIcons';

const maskSvgOf = (rules: string, name: string): Document => {
  const rule = rules.split('\n').find((r) => r.startsWith(`.${TRANSCRIPT_ICON_CLASS}--${name}{`));
  const url = /mask-image:url\("data:image\/svg\+xml,([^"]*)"\)/.exec(rule ?? '')?.[1];
  expect(url, name).toBeDefined();
  return new DOMParser().parseFromString(decodeURIComponent(url!), 'image/svg+xml');
};

describe('transcript icons', () => {
  it('gives every icon a mask of an SVG document holding each of its shapes', () => {
    const rules = transcriptIconRules();
    for (const [name, node] of Object.entries(TRANSCRIPT_ICONS)) {
      const svg = maskSvgOf(rules, name);
      expect(svg.getElementsByTagName('parsererror')).toHaveLength(0);
      expect(svg.documentElement.getAttribute('viewBox')).toBe('0 0 24 24');
      const shapes = [...svg.documentElement.children].map((e) => [e.tagName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))]);
      const expected = node.map(([tag, attrs]) => [tag, Object.fromEntries(Object.entries(attrs).filter(([k]) => k !== 'key').map(([k, v]) => [k, String(v)]))]);
      expect(shapes, name).toEqual(expected);
    }
  });

  it('builds one element per icon, sized by class, with its rule in the page', () => {
    for (const [name, size] of [
      ['auto_transcribe', 12],
      ['note', 14],
    ] as Array<[TranscriptIconName, 12 | 14]>) {
      const el = buildTranscriptIcon(name, size);
      expect(el.childNodes).toHaveLength(0);
      expect([...el.classList]).toEqual([TRANSCRIPT_ICON_CLASS, `${TRANSCRIPT_ICON_CLASS}--${name}`, `${TRANSCRIPT_ICON_CLASS}--s${size}`]);
      expect(el.getAttribute('aria-hidden')).toBe('true');
    }
    expect(readCspScopeRules('transcript-icons')).toBe(transcriptIconRules());
  });
});
