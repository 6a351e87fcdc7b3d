import type { IncomingMessage } from 'node:http';

export interface TestCa {
  caPem: string;
  serverPem: string;
  serverKey: string;
}

export interface FakeAnswer {
  status?: number;
  json?: unknown;
  body?: string | Buffer;
  type?: string;
}

export interface FakeServer {
  port: number;
  close(): Promise<void>;
}

export type FakeHandler = (req: IncomingMessage, body: Buffer) => FakeAnswer | Promise<FakeAnswer>;

export function makeTestCa(dir: string, dnsNames: string[]): TestCa;
export function startHttpServer(handler: FakeHandler): Promise<FakeServer>;
export function startHttpsServer(ca: TestCa, handler: FakeHandler): Promise<FakeServer>;
