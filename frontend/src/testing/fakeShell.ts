// A stand-in for the desktop shell in unit tests: installs the native invoker
// (which also makes the page count as inside the shell) and records calls.
import { resetPageBridgeForTests } from '../ipc/bridge';
import { resetDesktopUiLogForTests } from '../services/desktopUiLog';

export type FakeCommand = (args: Record<string, unknown>) => { status?: number; body: unknown } | unknown | Promise<unknown>;

export interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  logLines(): string[];
  uninstall(): void;
}

export function installFakeShell(commands: Record<string, FakeCommand>): FakeShell {
  resetPageBridgeForTests();
  const calls: FakeShell['calls'] = [];
  window.__VELTO_NATIVE_INVOKE__ = async (cmd, argsJson) => {
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    calls.push({ cmd, args });
    if (cmd === 'ui_desktop_log') return { status: 200, body: 'null' };
    const handler = commands[cmd];
    if (!handler) return { status: 404, body: JSON.stringify(`Command ${cmd} not found`) };
    const out = await handler(args);
    if (out && typeof out === 'object' && 'body' in out) {
      const r = out as { status?: number; body: unknown };
      return { status: r.status ?? 200, body: JSON.stringify(r.body) };
    }
    return { status: 200, body: JSON.stringify(out ?? null) };
  };
  return {
    calls,
    logLines: () =>
      calls.filter((c) => c.cmd === 'ui_desktop_log').map((c) => `${String(c.args.level)} ${String(c.args.message)}`),
    uninstall: () => {
      resetDesktopUiLogForTests();
      delete window.__VELTO_NATIVE_INVOKE__;
      resetPageBridgeForTests();
    },
  };
}

/** Lets queued promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
