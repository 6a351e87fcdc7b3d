// Bench of the page's pure text rules against Python references in the same
// run: the rule-correction preview (5,000 segments, 80 stable rules) against
// a longest-first regular-expression replacement, and TXT + SRT formatting of
// 5,000 segments against python3-srt composing the same cues. Bundled by
// bench/frontend_pure.sh and run with node.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SegmentDto } from '../src/ipc/types/project';
import { formatSrt, formatTxt } from '../src/services/export/exportFormatters';
import { buildStageAPreviewChanges, toRulePairs } from '../src/services/postprocess/correctionRules';

const SEGMENTS = 5_000;
const RULES = 80;
const ROUNDS = 6;
const PER_ROUND = 5;
const PY = process.env.VELTO_BENCH_PYTHON ?? '/usr/bin/python3';

// A fixed pseudo-random stream, so every run measures the same texts.
let seed = 20240601;
const rand = () => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return seed / 2 ** 32;
};
const CHARS = Array.from('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严');
const word = (n: number) => Array.from({ length: n }, () => CHARS[Math.floor(rand() * CHARS.length)]).join('');

const wrongs = new Set<string>();
while (wrongs.size < RULES) wrongs.add(word(2 + Math.floor(rand() * 3)));
const rules = [...wrongs].map((wrong) => ({ wrong, right: word(wrong.length) }));
const ruleWrongs = [...wrongs];
const segments: SegmentDto[] = Array.from({ length: SEGMENTS }, (_, i) => {
  // About every third segment carries one or two wrong forms.
  let text = word(20 + Math.floor(rand() * 40));
  if (rand() < 0.35) text = text.slice(0, 10) + ruleWrongs[Math.floor(rand() * RULES)]! + text.slice(10);
  if (rand() < 0.15) text += ruleWrongs[Math.floor(rand() * RULES)]!;
  if (rand() < 0.05) text += '，';
  return { uid: `u${i}`, idx: i, start_sec: i * 2.5, end_sec: i * 2.5 + 2.4, text, confidence: null, low_confidence: false, detail: null, annotation: i % 50 === 0 ? '停顿' : null };
});

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
function times(fn: () => unknown, runs: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return out;
}

const pairs = toRulePairs(rules);
let changes = 0;
const preview = () => {
  changes = buildStageAPreviewChanges(segments, pairs).changes.length;
};
let bytes = 0;
const format = () => {
  bytes = formatTxt(segments).length + formatSrt(segments).length;
};
preview();
format();

const dir = mkdtempSync(join(tmpdir(), 'velto-bench-pure-'));
try {
  const data = join(dir, 'data.json');
  writeFileSync(data, JSON.stringify({ rules, segments: segments.map((s) => ({ text: s.text, note: s.annotation ?? '', start: s.start_sec, end: s.end_sec })) }));
  // The reference runs in one python3 process that answers each request
  // with its own timings; ours and its rounds alternate, so that the load on
  // the machine weighs on both alike.
  const py = `
import datetime, json, re, sys, time
import srt
d = json.load(open(sys.argv[1], encoding='utf-8'))
right = {r['wrong']: r['right'] for r in d['rules']}
rx = re.compile('|'.join(re.escape(w) for w in sorted(right, key=len, reverse=True)))
texts = [s['text'] for s in d['segments']]
def rules():
    return [rx.sub(lambda m: right[m.group(0)], t) for t in texts]
def compose():
    subs = []
    for i, s in enumerate(d['segments']):
        text = s['text'] + ('（' + s['note'] + '）' if s['note'].strip() else '')
        subs.append(srt.Subtitle(i + 1, datetime.timedelta(seconds=s['start']), datetime.timedelta(seconds=s['end']), text))
    return srt.compose(subs, reindex=False)
rules(); compose()
for line in sys.stdin:
    name, n = line.split()
    fn = rules if name == 'rules' else compose
    out = []
    for _ in range(int(n)):
        t0 = time.perf_counter(); fn(); out.append((time.perf_counter() - t0) * 1000)
    print(json.dumps(out), flush=True)
`;
  const ref = spawn(PY, ['-c', py, data], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: ref.stdout! });
  const answers = lines[Symbol.asyncIterator]();
  const theirs = async (name: string, n: number): Promise<number[]> => {
    ref.stdin!.write(`${name} ${n}\n`);
    const next = await answers.next();
    if (next.done) throw new Error('python3 reference ended early');
    return JSON.parse(next.value) as number[];
  };
  const ours = { rules: [] as number[], srt: [] as number[] };
  const reference = { rules: [] as number[], srt: [] as number[] };
  for (let r = 0; r < ROUNDS; r += 1) {
    ours.rules.push(...times(preview, PER_ROUND));
    reference.rules.push(...(await theirs('rules', PER_ROUND)));
    ours.srt.push(...times(format, PER_ROUND));
    reference.srt.push(...(await theirs('srt', PER_ROUND)));
  }
  ref.stdin!.end();
  const line = (name: string, o: number[], t: number[], goal: string) => {
    const [a, b] = [median(o), median(t)];
    console.log(`${name}: ${a.toFixed(2)} ms vs ${b.toFixed(2)} ms reference → ratio ${(a / b).toFixed(2)} (goal ${goal})`);
  };
  const n = ROUNDS * PER_ROUND;
  console.log(`rule-correction preview: ${SEGMENTS} segments, ${RULES} rules, ${changes} changed; medians of ${n}, in ${ROUNDS} alternating rounds`);
  line('  preview (hygiene + longest-first rules + highlights)', ours.rules, reference.rules, '≤ 2x python3 re longest-first');
  console.log(`TXT + SRT of ${SEGMENTS} segments (${bytes} characters); medians of ${n}, in ${ROUNDS} alternating rounds`);
  line('  formatTxt + formatSrt', ours.srt, reference.srt, '≤ 1x python3-srt compose');
} finally {
  rmSync(dir, { recursive: true, force: true });
}
