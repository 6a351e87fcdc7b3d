// @vitest-environment node
// The page's command names and argument keys against the back end's command
// tables, both directions: a command or key renamed on one side fails here.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { APP_COMMANDS, PLUGIN_COMMANDS, SHELL_COMMANDS } from './commandNames';
import {
  contractDifferences,
  readBackendCommands,
  readPageCommands,
  type BackendCommands,
  type CommandKeys,
  type SourceFile,
} from '../testing/ipcContract';

const ROOT = join(import.meta.dirname, '..', '..', '..');

function source(path: string): SourceFile {
  return { path, text: readFileSync(join(ROOT, path), 'utf8') };
}

function pageSources(): Map<string, string> {
  const files = new Map<string, string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(join(ROOT, dir), { withFileTypes: true })) {
      const path = `${dir}/${entry.name}`;
      if (entry.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) files.set(path, source(path).text);
    }
  };
  walk('frontend/src');
  return files;
}

/** The listed names with the keys the wrappers send (none for a name no wrapper invokes). */
function listed(names: readonly string[], invoked: CommandKeys): CommandKeys {
  return new Map(names.map((n) => [n, invoked.get(n) ?? new Set<string>()]));
}

const keys = (...k: string[]) => new Set(k);

// Commands the page lists but no wrapper calls yet: compared by name only.
// A wrapper for one of them takes it off this list, and then its keys count.
const UNWRAPPED = [
  'bundled_asr_launch_report',
  'create_empty_text_file',
  'get_app_data_root_path',
  'get_asr_runtime_paths',
  'import_project_bundle',
  'import_text_to_project',
  'kill_loopback_asr_listeners_cmd',
  'plugin:process|exit',
  'plugin:updater|download',
  'plugin:updater|install',
  'postprocess_auto_punctuate',
  'postprocess_cancel_export_polish',
  'postprocess_refine_segments',
  'set_media_base_dir_pref',
];

describe('the page and the back end agree on commands and argument keys', () => {
  const invoked = readPageCommands(pageSources());
  const commandFiles = readdirSync(join(ROOT, 'src/ipc/commands'))
    .filter((f) => f.endsWith('.cpp'))
    .map((f) => source(`src/ipc/commands/${f}`));

  it('for the application commands', () => {
    const backend = readBackendCommands(commandFiles);
    expect(backend.size).toBeGreaterThan(100);
    const page = listed(APP_COMMANDS, invoked);
    expect(contractDifferences(page, backend, UNWRAPPED)).toEqual([]);
  });

  it('for the shell commands of the page bridge', () => {
    const backend = readBackendCommands([source('src/shell/bridge.cpp')]);
    expect(contractDifferences(listed([...SHELL_COMMANDS, ...PLUGIN_COMMANDS], invoked), backend, UNWRAPPED)).toEqual([]);
  });

  it('and every invoked name is listed, every listed one invoked or named unwrapped', () => {
    const all = [...APP_COMMANDS, ...SHELL_COMMANDS, ...PLUGIN_COMMANDS] as string[];
    expect([...invoked.keys()].filter((n) => !all.includes(n))).toEqual([]);
    expect(all.filter((n) => !invoked.has(n)).sort()).toEqual(UNWRAPPED);
  });
});

describe('readBackendCommands', () => {
  const file = (text: string): SourceFile[] => [{ path: 'src/ipc/commands/x.cpp', text }];

  it('reads names and the keys of bodies and of the helpers they call', () => {
    const commands = readBackendCommands(
      file(`
namespace {
// c.arg<int>("commented") is no key
lexicon::Fields fields(CommandContext& c) {
  return {c.arg<std::string>("term"), c.opt<std::vector<std::pair<int, int>>>("pairs")};
}
Reply twice(CommandContext& c) { return fields(c).ok ? reply::null() : reply::text(c.arg<std::string>("why")); }
}  // namespace
void register_x(CommandTable& t) {
  t.add_sync("plain", [](CommandContext&) { return reply::null(); });
  t.add_async("with_args", [](CommandContext& ctx) {
    const auto id = ctx.arg<std::int64_t>("fileId");
    const auto again = ctx.opt<std::int64_t>("fileId");
    auto ch = ctx.channel("onEvent");
    const auto text = R"(c.arg<int>("raw"))";
    return twice(ctx);
  });
}`),
    );
    expect(commands).toEqual(
      new Map([
        ['plain', { required: keys(), optional: keys() }],
        ['with_args', { required: keys('fileId', 'onEvent', 'term', 'why'), optional: keys('pairs') }],
      ]),
    );
  });

  it.each([
    ['a key that is not a literal', 't.add_sync("x", [](CommandContext& c) { return c.arg<int>(kKey); });', /not a string literal/],
    ['a name that is not a literal', 't.add_sync(kName, [](CommandContext& c) { return reply::null(); });', /not a string literal/],
    ['a name registered twice', 't.add_sync("x", f); t.add_async("x", g);', /registered twice/],
    [
      'a read in a helper it cannot follow',
      'auto read = [](CommandContext& c) { return c.arg<int>("k"); }; t.add_sync("x", read);',
      /outside any command body/,
    ],
  ])('refuses %s', (_label, body, error) => {
    expect(() => readBackendCommands(file(`void r(CommandTable& t) { ${body} }`))).toThrow(error);
  });
});

describe('readPageCommands', () => {
  const page = (wrappers: string) =>
    new Map([
      ['frontend/src/ipc/invoke.ts', 'export function invoke<T>(cmd: string, args?: object): Promise<T> { return send(cmd, args); }'],
      ['frontend/src/ipc/types/base.ts', 'export interface Base { projectId: string }\nexport type Extra = { note?: string };'],
      ['frontend/src/ipc/xApi.ts', `import { invoke as call } from './invoke';\nimport type { Base, Extra } from './types/base';\n${wrappers}`],
    ]);

  it('reads written, shorthand and spread keys through interfaces, aliases and imports', () => {
    const commands = readPageCommands(
      page(`
interface Req extends Base { fileId: string; 'quoted-key': number }
type Args = Partial<Req> & Extra;
export const a = (fileId: string, limit = 5) => call<void>('cmd_a', { fileId, limit, name: 'x' });
export function b(req: Req) { return call<void>('cmd_b', { ...req }); }
export function c(args: Args) { const extra = { more: 1 }; return call<void>('cmd_c', { ...args, ...extra }); }
export function d() { return call<void>('cmd_d'); }
export function e(req: Req) { return call<void>('cmd_e', { req: { task: 't', ...req } }); }`),
    );
    expect(commands).toEqual(
      new Map([
        ['cmd_a', keys('fileId', 'limit', 'name')],
        ['cmd_b', keys('fileId', 'quoted-key', 'projectId')],
        ['cmd_c', keys('fileId', 'quoted-key', 'projectId', 'note', 'more')],
        ['cmd_d', keys()],
        ['cmd_e', keys('req')],
      ]),
    );
  });

  it.each([
    ['a name that is not a literal', 'export const f = (n: string) => call<void>(n as never);', /not a string literal/],
    ['a spread of an unknown type', 'export const f = (r: Missing) => call<void>("x", { ...r });', /Missing is not declared/],
    ['a computed key', 'export const f = (k: string) => call<void>("x", { [k]: 1 });', /computed argument key/],
  ])('refuses %s', (_label, wrappers, error) => {
    expect(() => readPageCommands(page(wrappers))).toThrow(error);
  });

  it('ignores a local function that happens to be called invoke', () => {
    const files = new Map([['frontend/src/services/x.ts', "const invoke = (n: string) => n;\nexport const y = invoke('not_a_command');"]]);
    expect(readPageCommands(files)).toEqual(new Map());
  });
});

describe('contractDifferences', () => {
  const backend: BackendCommands = new Map([
    ['load_file', { required: keys('fileId'), optional: keys('limit') }],
    ['project_list', { required: keys(), optional: keys() }],
    ['pick_path', { required: keys('title'), optional: keys() }],
  ]);
  const page = (over: [string, Set<string>][] = []): CommandKeys =>
    new Map([['load_file', keys('fileId')], ['project_list', keys()], ['pick_path', keys('title')], ...over]);

  it.each<[string, CommandKeys, BackendCommands, string[]]>([
    ['agreement, an optional key left out', page(), backend, []],
    ['an optional key sent', page([['load_file', keys('fileId', 'limit')]]), backend, []],
    [
      'a command renamed in the back end only',
      page(),
      new Map([...backend].map(([n, a]) => [n === 'load_file' ? 'load_file_v2' : n, a])),
      ['load_file: the page invokes it, the back end has no such command', 'load_file_v2: the back end offers it, the page does not know it'],
    ],
    [
      'a command renamed in the page only',
      new Map([...page()].map(([n, k]) => [n === 'load_file' ? 'loadFile' : n, k])),
      backend,
      ['loadFile: the page invokes it, the back end has no such command', 'load_file: the back end offers it, the page does not know it'],
    ],
    [
      'a key renamed in the page only',
      page([['load_file', keys('file_id')]]),
      backend,
      ['load_file: the page sends file_id, the back end never reads it', 'load_file: the back end requires fileId, the page never sends it'],
    ],
    [
      'an optional key renamed in the back end while the page sends it',
      page([['load_file', keys('fileId', 'limit')]]),
      new Map([...backend, ['load_file', { required: keys('fileId'), optional: keys('max') }]]),
      ['load_file: the page sends limit, the back end never reads it'],
    ],
  ])('%s', (_label, p, back, expected) => {
    expect(contractDifferences(p, back)).toEqual(expected);
  });

  it('compares an unwrapped command by name only', () => {
    expect(contractDifferences(page([['pick_path', keys()]]), backend, ['pick_path'])).toEqual([]);
    expect(contractDifferences(page([['pick_path', keys()]]), backend)).toEqual(['pick_path: the back end requires title, the page never sends it']);
  });
});
