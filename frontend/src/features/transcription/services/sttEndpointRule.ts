// Which URLs the online speech settings may point at: https to public
// hosts; plain http only to this machine. The back end checks again what it
// actually connects to.

export const STT_ENDPOINT_RULE_TEXT = '在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。';

const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]']);
const METADATA_HOSTS = new Set(['metadata.google.internal', 'metadata.google.internal.']);

function ipv4(host: string): number[] | null {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  return parts.every((p) => p <= 255) ? parts : null;
}

function refusedIpv4(p: number[]): boolean {
  const [a, b] = [p[0]!, p[1]!];
  return (
    a === 0 || // 0.0.0.0/8
    a === 10 ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 169 && b === 254) || // link-local, the cloud metadata address among them
    (a === 100 && b >= 64 && b <= 127) // shared address space 100.64.0.0/10
  );
}

function refusedIpv6(bracketed: string): boolean {
  const h = bracketed.slice(1, -1).toLowerCase();
  if (h === '::') return true;
  if (h.startsWith('::ffff:')) return true; // IPv4-mapped: the v4 rules would be bypassed
  const first = h.split(':')[0] ?? '';
  const word = first === '' ? 0 : parseInt(first, 16);
  if (Number.isNaN(word)) return true;
  if ((word & 0xfe00) === 0xfc00) return true; // unique-local fc00::/7
  if ((word & 0xffc0) === 0xfe80) return true; // link-local fe80::/10
  return false;
}

export function isAllowedSttOnlineEndpoint(raw: string): boolean {
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  if (url.username !== '' || url.password !== '') return false;
  const loopback = LOOPBACK.has(host);
  if (url.protocol === 'http:') return loopback;
  if (url.protocol !== 'https:') return false;
  if (loopback) return true;
  if (host === '' || METADATA_HOSTS.has(host)) return false;
  if (host.startsWith('[')) return !refusedIpv6(host);
  const v4 = ipv4(host);
  if (v4) return !refusedIpv4(v4);
  return true;
}

/** Throws the rule's text for a non-empty URL that breaks it. */
export function assertValidEndpoint(url: string): void {
  if (url.trim() !== '' && !isAllowedSttOnlineEndpoint(url)) throw new Error(STT_ENDPOINT_RULE_TEXT);
}
