// Typed entry to the transport: only known command names pass.
import { invokeCommand, type InvokeOptions } from './bridge';
import type { CommandName } from './commandNames';

export type CommandArgs = Record<string, unknown>;

/** Invokes a command; the reply type is the caller's (each wrapper states it). */
export function invoke<T>(cmd: CommandName, args?: CommandArgs, options?: InvokeOptions): Promise<T> {
  return invokeCommand(cmd, args, options) as Promise<T>;
}
