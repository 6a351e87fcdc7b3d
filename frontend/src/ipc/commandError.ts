// The two shapes of a rejection (a text, or {code, message}) turned into one.
import { invoke, type CommandArgs } from './invoke';
import type { StructuredErrorCommand } from './commandNames';

export interface CommandErrorDto {
  code: string;
  message: string;
}

/** A rejection of one of the commands that answer with {code, message}. */
export class CommandInvokeError extends Error {
  readonly code: string;
  readonly dto: CommandErrorDto;

  constructor(dto: CommandErrorDto) {
    super(dto.message);
    this.name = 'CommandInvokeError';
    this.code = dto.code;
    this.dto = dto;
  }
}

function fromObject(value: object, fallbackText: string): CommandErrorDto {
  const rec = value as Record<string, unknown>;
  if (typeof rec.message === 'string') {
    return { code: typeof rec.code === 'string' ? rec.code : 'unknown', message: rec.message };
  }
  return { code: 'unknown', message: fallbackText };
}

/** Any rejection as a CommandErrorDto; a code that cannot be found is "unknown". */
export function parseCommandError(rejection: unknown): CommandErrorDto {
  if (typeof rejection === 'string') {
    if (rejection.trim().startsWith('{')) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(rejection.trim());
      } catch {
        return { code: 'unknown', message: rejection };
      }
      if (typeof parsed === 'object' && parsed !== null) return fromObject(parsed, rejection);
    }
    return { code: 'unknown', message: rejection };
  }
  if (typeof rejection === 'object' && rejection !== null) return fromObject(rejection, String(rejection));
  return { code: 'unknown', message: String(rejection) };
}

export function commandErrorMessage(rejection: unknown): string {
  return parseCommandError(rejection).message;
}

export function isCommandErrorCode(rejection: unknown, code: string): boolean {
  return parseCommandError(rejection).code === code;
}

/** Invokes one of the {code, message} commands; any rejection becomes a CommandInvokeError. */
export async function invokeStructured<T>(cmd: StructuredErrorCommand, args?: CommandArgs): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (err) {
    throw new CommandInvokeError(parseCommandError(err));
  }
}
