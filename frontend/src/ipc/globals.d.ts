// Globals shared between the page and the desktop shell.
import type { VeltoPageBridge } from './bridge';

declare global {
  interface Window {
    /** Defined by the page before its first command; the shell pushes into it. */
    __VELTO_BRIDGE__?: VeltoPageBridge;
    /** Injected by the window shell when it carries commands itself. */
    __VELTO_NATIVE_INVOKE__?: (cmd: string, argsJson: string) => Promise<{ status: number; body: unknown }>;
  }
}

export {};
