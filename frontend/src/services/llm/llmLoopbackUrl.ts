// Whether a language-model base URL points at this machine over plain HTTP.
// The host is parsed, not prefix-matched: "http://localhost.example.net" is a
// remote host and must never receive a key over plain HTTP.

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function isLoopbackHttpBaseUrl(baseUrl: string | null | undefined): boolean {
  const text = (baseUrl ?? '').trim();
  if (text === '') return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
}
