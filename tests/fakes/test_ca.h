/*
 * Runs openssl three times: to make a self-signed authority, to make a server key with a signing
 * request, and to sign that request with the authority's key. The steps depend on each other's
 * files in the given directory, and the returned paths point there, so the directory must outlive
 * their use.
 */
#pragma once
// A throw-away certificate authority and one server certificate signed by
// it, made with the openssl program, for TLS fakes on loopback. Clients
// trust it through their CA-file option; verification itself stays on.
#include "core/process.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto::testing {

struct TestCa {
  std::filesystem::path ca_pem;
  std::filesystem::path server_pem;
  std::filesystem::path server_key;
};

// Needs at least one name: the first becomes the subject's CN, and at(0) throws on an empty list.
inline TestCa make_test_ca(const std::filesystem::path& dir, const std::vector<std::string>& dns_names) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto run = [](std::vector<std::string> argv) {
    core::ProcessOptions o;
    o.argv = std::move(argv);
    o.timeout = std::chrono::seconds(30);
    auto r = core::run_process(o);
    // The message is openssl's error output if it ran and failed, or the launch error if there was
    // no result.
    if (!r || !r->success()) throw std::runtime_error("openssl failed: " + (r ? r->err : r.error()));
  };
  std::string san = "subjectAltName=";
  // Names "a" and "b" give "subjectAltName=DNS:a,DNS:b".
  for (std::size_t i = 0; i < dns_names.size(); ++i) san += (i ? ",DNS:" : "DNS:") + dns_names[i];
  {
    // The inner scope closes the file, flushing it before openssl reads it.
    std::ofstream ext(dir / "server.ext");
    ext << san << "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
        << "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";
  }
  const std::string ca_key = (dir / "ca.key").string();
  const std::string csr = (dir / "server.csr").string();
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       ca_key, "-out", ca.ca_pem.string(), "-days", "2", "-subj", "/CN=Velto Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       ca.server_key.string(), "-out", csr, "-subj", "/CN=" + dns_names.at(0)});
  // The extensions are passed here because signing doesn't copy them from the request by default.
  run({"openssl", "x509", "-req", "-in", csr, "-CA", ca.ca_pem.string(), "-CAkey", ca_key, "-CAcreateserial", "-out",
       ca.server_pem.string(), "-days", "2", "-extfile", (dir / "server.ext").string()});
  return ca;
}

}  // namespace velto::testing
