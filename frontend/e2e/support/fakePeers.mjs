// Fake outside services for the browser tests: plain HTTP servers on
// loopback, and HTTPS servers under a real-looking name whose certificate
// comes from a throw-away CA made with the openssl program. The application
// trusts that CA and maps the name to loopback through its test hooks
// (VELTO_TEST_EXTRA_CA_FILE, VELTO_TEST_CONNECT_TO); verification stays on.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { join } from 'node:path';

export function makeTestCa(dir, dnsNames) {
  mkdirSync(dir, { recursive: true });
  const ca = { caPem: join(dir, 'ca.pem'), serverPem: join(dir, 'server.pem'), serverKey: join(dir, 'server.key') };
  const caKey = join(dir, 'ca.key');
  const csr = join(dir, 'server.csr');
  const ext = join(dir, 'server.ext');
  writeFileSync(
    ext,
    `subjectAltName=${dnsNames.map((n) => `DNS:${n}`).join(',')}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n`,
  );
  const run = (args) => execFileSync('openssl', args, { stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run(['req', '-x509', ...ec, '-keyout', caKey, '-out', ca.caPem, '-days', '2', '-subj', '/CN=Velto Test CA', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  run(['req', ...ec, '-keyout', ca.serverKey, '-out', csr, '-subj', `/CN=${dnsNames[0]}`]);
  run(['x509', '-req', '-in', csr, '-CA', ca.caPem, '-CAkey', caKey, '-CAcreateserial', '-out', ca.serverPem, '-days', '2', '-extfile', ext]);
  chmodSync(ca.caPem, 0o644);
  return ca;
}

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ port, close: () => new Promise((r) => server.close(() => r())) });
    });
  });
}

/** `handler(req, body)` answers {status, json | body, type}. */
function adapt(handler) {
  return (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const out = await handler(req, Buffer.concat(chunks));
      const body = out.json !== undefined ? JSON.stringify(out.json) : (out.body ?? '');
      res.writeHead(out.status ?? 200, { 'content-type': out.type ?? (out.json !== undefined ? 'application/json' : 'application/octet-stream') });
      res.end(body);
    });
  };
}

export function startHttpServer(handler) {
  return listen(createHttpServer(adapt(handler)));
}

export function startHttpsServer(ca, handler) {
  return listen(createHttpsServer({ cert: readFileSync(ca.serverPem), key: readFileSync(ca.serverKey) }, adapt(handler)));
}
