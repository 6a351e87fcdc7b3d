// Both sides of the command contract read from source: the back end's
// command tables (C++ registrations and the argument keys their bodies read)
// and the page's wrappers (the command names they invoke and the argument
// keys they send). Whatever either reader cannot follow is an error, so a
// new way of registering or calling cannot slip past the comparison.
import { parseSync } from 'vite';

/** Command name to the argument keys the page sends in its top-level argument object. */
export type CommandKeys = Map<string, Set<string>>;

/** The keys a back-end command reads: `required` must be sent, `optional` may be. */
export interface BackendArgs {
  required: Set<string>;
  optional: Set<string>;
}
export type BackendCommands = Map<string, BackendArgs>;

export interface SourceFile {
  path: string;
  text: string;
}

// ---------------------------------------------------------------- back end

/**
 * The text with comments and the insides of string and character literals
 * blanked (same offsets, quotes kept), so only code is matched and the
 * literals are read from the original text at the same places.
 */
function maskCpp(text: string): string {
  const out = text.split('');
  const blank = (from: number, to: number) => {
    for (let k = from; k < to; k++) if (out[k] !== '\n') out[k] = ' ';
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '/') {
      const end = text.indexOf('\n', i);
      const stop = end < 0 ? text.length : end;
      blank(i, stop);
      i = stop;
    } else if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      const stop = end < 0 ? text.length : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c === 'R' && text[i + 1] === '"' && !/\w/.test(text[i - 1] ?? '')) {
      const open = text.indexOf('(', i + 2);
      const delimiter = text.slice(i + 2, open);
      const close = text.indexOf(`)${delimiter}"`, open);
      const stop = close < 0 ? text.length : close + delimiter.length + 2;
      blank(i + 2, stop - 1);
      i = stop;
    } else if (c === '"' || (c === "'" && !/[0-9A-Fa-f]/.test(text[i - 1] ?? ''))) {
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
    } else {
      i++;
    }
  }
  return out.join('');
}

/** Offset just past the bracket that closes the one at `open` (in masked text). */
function closingBracket(text: string, open: number): number {
  const pairs: Record<string, string> = { '(': ')', '{': '}', '[': ']' };
  const stack: string[] = [];
  for (let i = open; i < text.length; i++) {
    const c = text[i] as string;
    if (pairs[c]) {
      stack.push(pairs[c] as string);
    } else if (c === ')' || c === '}' || c === ']') {
      if (stack.pop() !== c) throw new Error(`unbalanced ${c} at offset ${i}`);
      if (stack.length === 0) return i + 1;
    }
  }
  throw new Error(`no closing bracket for offset ${open}`);
}

function lineOf(text: string, offset: number): number {
  return text.slice(0, offset).split('\n').length;
}

// A string literal as the first argument, in masked text: its inside is blank.
const STRING_ARG = /^\s*"( *)"\s*[,)]/;

/** The literal that STRING_ARG found in `masked` at `offset`, read from the original. */
function literalAt(original: string, masked: string, offset: number): string | null {
  const m = STRING_ARG.exec(masked.slice(offset));
  if (!m) return null;
  const open = offset + m[0].indexOf('"') + 1;
  return JSON.parse(`"${original.slice(open, open + (m[1] as string).length)}"`) as string;
}

/**
 * The commands registered in C++ sources (`x.add_sync("name", body)`,
 * `x.add_async(...)`) with the keys their bodies read through a command
 * context, also inside the file's own helper functions that take the
 * context: `c.arg<T>("key")` and `c.channel("key")` require the key,
 * `c.opt<T>("key")` takes it when it is there (a key read both ways is required).
 */
export function readBackendCommands(files: SourceFile[]): BackendCommands {
  const commands: BackendCommands = new Map();
  for (const file of files) {
    const text = maskCpp(file.text);
    const where = (offset: number) => `${file.path}:${lineOf(text, offset)}`;
    const contexts = new Set([...text.matchAll(/CommandContext\s*&\s*(\w+)/g)].map((m) => m[1] as string));

    const READ = /\b(\w+)\s*\.\s*(arg|opt|channel)\b\s*(?=[<(])/g;
    const keysIn = (start: number, end: number): BackendArgs => {
      const keys: BackendArgs = { required: new Set(), optional: new Set() };
      const body = text.slice(start, end);
      for (const m of body.matchAll(READ)) {
        if (!contexts.has(m[1] as string)) continue;
        let at = (m.index ?? 0) + m[0].length;
        if (body[at] === '<') {
          let depth = 0;
          for (; at < body.length; at++) {
            if (body[at] === '<') depth++;
            else if (body[at] === '>' && --depth === 0) break;
          }
          at = body.indexOf('(', at);
        }
        const literal = literalAt(file.text, text, start + at + 1);
        if (literal === null) throw new Error(`${where(start + (m.index ?? 0))}: an argument key that is not a string literal`);
        (m[2] === 'opt' ? keys.optional : keys.required).add(literal);
      }
      return keys;
    };

    // Namespace-scope helpers that take the context: their keys count for
    // every body that calls them.
    const helpers = new Map<string, { start: number; end: number }>();
    for (const m of text.matchAll(/^[A-Za-z_][\w:<>,*&\s]*?\b(\w+)\s*\(([^()]*CommandContext\s*&[^()]*)\)\s*(?:const\s*)?\{/gm)) {
      const open = (m.index ?? 0) + m[0].length - 1;
      helpers.set(m[1] as string, { start: open, end: closingBracket(text, open) });
    }
    const reach = (start: number, end: number, seen: Set<string>): BackendArgs => {
      const keys = keysIn(start, end);
      const body = text.slice(start, end);
      for (const [name, range] of helpers) {
        if (seen.has(name) || !new RegExp(`\\b${name}\\s*\\(`).test(body)) continue;
        seen.add(name);
        const more = reach(range.start, range.end, seen);
        for (const k of more.required) keys.required.add(k);
        for (const k of more.optional) keys.optional.add(k);
      }
      return keys;
    };

    const bodies: { start: number; end: number }[] = [];
    for (const m of text.matchAll(/\b\w+\s*\.\s*add_(?:sync|async)\s*\(/g)) {
      const open = (m.index ?? 0) + m[0].length - 1;
      const command = literalAt(file.text, text, open + 1);
      if (command === null) throw new Error(`${where(open)}: a command registered under a name that is not a string literal`);
      if (commands.has(command)) throw new Error(`${where(open)}: command ${command} registered twice`);
      const end = closingBracket(text, open);
      bodies.push({ start: open, end });
      const keys = reach(open, end, new Set());
      for (const k of keys.required) keys.optional.delete(k);
      commands.set(command, keys);
    }
    // A read the walk above cannot reach (a lambda kept in a variable, a
    // member function) would go uncompared: refuse it.
    const followed = [...bodies, ...helpers.values()];
    for (const m of text.matchAll(READ)) {
      const at = m.index ?? 0;
      if (contexts.has(m[1] as string) && !followed.some((r) => r.start <= at && at < r.end)) {
        throw new Error(`${where(at)}: an argument read outside any command body or helper taking the context`);
      }
    }
  }
  return commands;
}

// ---------------------------------------------------------------- page

// The parser's tree, walked generically: only the node kinds named below are read.
type Node = any;

const INVOKERS: Record<string, string> = { invoke: 'invoke', invokeStructured: 'commandError' };

function children(node: Node): Node[] {
  const out: Node[] = [];
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent') continue;
    if (Array.isArray(value)) {
      for (const v of value) if (v && typeof v.type === 'string') out.push(v);
    } else if (value && typeof value === 'object' && typeof (value as Node).type === 'string') {
      out.push(value);
    }
  }
  return out;
}

function propertyName(key: Node): string | null {
  if (key.type === 'Identifier') return key.name;
  if (key.type === 'Literal' && typeof key.value === 'string') return key.value;
  return null;
}

function resolveModule(from: string, specifier: string, files: Map<string, string>): string | null {
  if (!specifier.startsWith('.')) return null;
  const parts = from.split('/').slice(0, -1);
  for (const piece of specifier.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.') parts.push(piece);
  }
  const base = parts.join('/');
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`]) {
    if (files.has(candidate)) return candidate;
  }
  return null;
}

interface Parsed {
  program: Node;
  /** Top-level type declarations by name. */
  types: Map<string, Node>;
  /** Imported local name to [module path, imported name]. */
  imports: Map<string, [string, string]>;
}

/**
 * The commands the page invokes through `invoke` (ipc/invoke) or
 * `invokeStructured` (ipc/commandError) with a literal name, and the keys of
 * the argument object each call sends: written keys, shorthand keys and the
 * members of typed objects spread into it (interfaces with their `extends`,
 * type literals, intersections, Partial/Required/Readonly). `files` maps
 * paths (as `frontend/src/...`) to their text; only files that import an
 * invoker are scanned for calls, the others serve type look-ups.
 */
export function readPageCommands(files: Map<string, string>): CommandKeys {
  const parsed = new Map<string, Parsed>();
  const parse = (path: string): Parsed => {
    const known = parsed.get(path);
    if (known) return known;
    const result = parseSync(path, files.get(path) as string, { lang: path.endsWith('.tsx') ? 'tsx' : 'ts' });
    if (result.errors.length > 0) throw new Error(`${path}: ${result.errors[0]?.message}`);
    const p: Parsed = { program: result.program, types: new Map(), imports: new Map() };
    for (const statement of result.program.body as Node[]) {
      const decl = statement.type === 'ExportNamedDeclaration' ? statement.declaration : statement;
      if (decl && (decl.type === 'TSInterfaceDeclaration' || decl.type === 'TSTypeAliasDeclaration')) {
        p.types.set(decl.id.name, decl);
      }
      const source = statement.source?.value;
      if ((statement.type === 'ImportDeclaration' || statement.type === 'ExportNamedDeclaration') && source) {
        const target = resolveModule(path, source, files);
        for (const s of statement.specifiers ?? []) {
          const imported = propertyName(s.imported ?? s.local) ?? 'default';
          const local = statement.type === 'ImportDeclaration' ? s.local.name : propertyName(s.exported);
          // A re-exported name answers for this module too.
          if (target && local) p.imports.set(local, [target, imported]);
        }
      }
    }
    parsed.set(path, p);
    return p;
  };

  const typeKeys = (path: string, type: Node, seen: Set<string>): Set<string> => {
    switch (type.type) {
      case 'TSTypeLiteral':
        return membersOf(type.members);
      case 'TSIntersectionType': {
        const keys = new Set<string>();
        for (const t of type.types) for (const k of typeKeys(path, t, seen)) keys.add(k);
        return keys;
      }
      case 'TSParenthesizedType':
        return typeKeys(path, type.typeAnnotation, seen);
      case 'TSTypeReference': {
        const name = type.typeName.type === 'Identifier' ? type.typeName.name : null;
        const args = type.typeArguments?.params ?? [];
        if (name && ['Partial', 'Required', 'Readonly'].includes(name) && args.length === 1) {
          return typeKeys(path, args[0], seen);
        }
        if (name) return namedTypeKeys(path, name, seen);
        break;
      }
      default:
        break;
    }
    throw new Error(`${path}: cannot list the keys of a ${type.type} argument`);
  };

  const membersOf = (members: Node[]): Set<string> => {
    const keys = new Set<string>();
    for (const m of members) {
      const name = m.type === 'TSPropertySignature' && !m.computed ? propertyName(m.key) : null;
      if (name === null) throw new Error(`cannot read a ${m.type} member of an argument type`);
      keys.add(name);
    }
    return keys;
  };

  const namedTypeKeys = (path: string, name: string, seen: Set<string>): Set<string> => {
    const key = `${path}#${name}`;
    if (seen.has(key)) throw new Error(`${path}: type ${name} refers to itself`);
    seen.add(key);
    const p = parse(path);
    const decl = p.types.get(name);
    if (decl?.type === 'TSInterfaceDeclaration') {
      const keys = membersOf(decl.body.body);
      for (const h of decl.extends ?? []) {
        for (const k of typeKeys(path, { type: 'TSTypeReference', typeName: h.expression, typeArguments: h.typeArguments }, seen)) {
          keys.add(k);
        }
      }
      return keys;
    }
    if (decl?.type === 'TSTypeAliasDeclaration') return typeKeys(path, decl.typeAnnotation, seen);
    const imported = p.imports.get(name);
    if (imported) return namedTypeKeys(imported[0], imported[1], seen);
    throw new Error(`${path}: type ${name} is not declared where the argument reader can find it`);
  };

  const commands: CommandKeys = new Map();
  for (const path of files.keys()) {
    if (!/\.tsx?$/.test(path) || /\.test\.tsx?$/.test(path)) continue;
    const text = files.get(path) as string;
    if (!/\binvoke(Structured)?\b/.test(text)) continue;
    const p = parse(path);
    const invokers = new Set<string>();
    for (const [local, [target, imported]] of p.imports) {
      if (INVOKERS[imported] && target.endsWith(`/${INVOKERS[imported]}.ts`)) invokers.add(local);
    }
    for (const [name, module] of Object.entries(INVOKERS)) {
      if (path.endsWith(`/${module}.ts`)) invokers.add(name);
    }
    if (invokers.size === 0) continue;

    // Scopes of bindings: parameter and variable names with their declared
    // type (or the object literal they were given).
    const scopes: Map<string, Node>[] = [new Map()];
    const bind = (target: Node, value: Node) => {
      const id = target.type === 'AssignmentPattern' ? target.left : target;
      if (id.type === 'Identifier') scopes[scopes.length - 1]?.set(id.name, id.typeAnnotation?.typeAnnotation ?? value);
    };
    const lookup = (name: string): Node | undefined => {
      for (let i = scopes.length - 1; i >= 0; i--) if (scopes[i]?.has(name)) return scopes[i]?.get(name);
      return undefined;
    };
    const argumentKeys = (node: Node): Set<string> => {
      if (node.type === 'ObjectExpression') {
        const keys = new Set<string>();
        for (const prop of node.properties) {
          if (prop.type === 'SpreadElement') {
            for (const k of argumentKeys(prop.argument)) keys.add(k);
          } else {
            const name = prop.computed ? null : propertyName(prop.key);
            if (name === null) throw new Error(`${path}: a computed argument key`);
            keys.add(name);
          }
        }
        return keys;
      }
      if (node.type === 'Identifier') {
        const bound = lookup(node.name);
        if (bound) return bound.type === 'ObjectExpression' ? argumentKeys(bound) : typeKeys(path, bound, new Set());
      }
      if (node.type === 'TSAsExpression' || node.type === 'TSSatisfiesExpression') return typeKeys(path, node.typeAnnotation, new Set());
      throw new Error(`${path}: cannot read the keys of a ${node.type} argument`);
    };

    const visit = (node: Node) => {
      const fn = /Function/.test(node.type);
      if (fn) {
        scopes.push(new Map());
        for (const param of node.params ?? []) bind(param, null);
      }
      if (node.type === 'VariableDeclarator') bind(node.id, node.init);
      if (node.type === 'CallExpression' && node.callee.type === 'Identifier' && invokers.has(node.callee.name)) {
        const [name, args] = node.arguments;
        if (name?.type === 'Literal' && typeof name.value === 'string') {
          const keys = commands.get(name.value) ?? new Set<string>();
          if (args) for (const k of argumentKeys(args)) keys.add(k);
          commands.set(name.value, keys);
        } else if (!(path.endsWith('/invoke.ts') || path.endsWith('/commandError.ts'))) {
          throw new Error(`${path}: a command invoked under a name that is not a string literal`);
        }
      }
      for (const child of children(node)) visit(child);
      if (fn) scopes.pop();
    };
    visit(p.program);
  }
  return commands;
}

// ---------------------------------------------------------------- comparison

/**
 * One line per difference, empty when the two sides agree: a command on one
 * side only, a key the page sends that the back end never reads, a key the
 * back end requires that the page never sends. Commands in `unwrapped` (the
 * page lists them but no wrapper calls them) are compared by name only.
 */
export function contractDifferences(page: CommandKeys, backend: BackendCommands, unwrapped: readonly string[] = []): string[] {
  const out: string[] = [];
  for (const name of [...new Set([...page.keys(), ...backend.keys()])].sort()) {
    const p = page.get(name);
    const b = backend.get(name);
    if (!b) {
      out.push(`${name}: the page invokes it, the back end has no such command`);
    } else if (!p) {
      out.push(`${name}: the back end offers it, the page does not know it`);
    } else if (!unwrapped.includes(name)) {
      for (const k of [...p].filter((k) => !b.required.has(k) && !b.optional.has(k)).sort()) {
        out.push(`${name}: the page sends ${k}, the back end never reads it`);
      }
      for (const k of [...b.required].filter((k) => !p.has(k)).sort()) {
        out.push(`${name}: the back end requires ${k}, the page never sends it`);
      }
    }
  }
  return out;
}
