// velto-fake-stt: the fake speech services as a program, for scripts and
// benchmarks. Reads its routes from a JSON script, serves until stdin
// closes, and writes one JSON line per request it got to the log.
//
//   velto-fake-stt --script routes.json [--log requests.jsonl]
//                  [--tls cert.pem key.pem] [--port-file port.txt]
//
// routes.json: [{"method":"POST","path":"/v1/audio/transcriptions",
//                "replies":[{"status":200,"body":{...},"delay_ms":0}]}, ...]
// A reply "body" that is not a string is sent as compact JSON.
#include "fakes/fake_stt_vendor.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

using velto::testing::FakeSttVendor;
using velto::testing::ScriptedReply;
using Json = nlohmann::json;

int main(int argc, char** argv) {
  std::string script_path, log_path, cert, key, port_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      log_path = argv[++i];
    } else if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (a == "--tls" && i + 2 < argc) {
      cert = argv[++i];
      key = argv[++i];
    } else {
      std::fprintf(stderr, "usage: velto-fake-stt --script FILE [--log FILE] [--tls CERT KEY] [--port-file FILE]\n");
      return 2;
    }
  }
  std::unique_ptr<FakeSttVendor> fake =
      cert.empty() ? std::make_unique<FakeSttVendor>() : std::make_unique<FakeSttVendor>(cert, key);
  const Json script = Json::parse(std::ifstream(script_path));
  for (const Json& route : script) {
    std::vector<ScriptedReply> replies;
    for (const Json& r : route.at("replies")) {
      ScriptedReply s;
      s.status = r.value("status", 200);
      if (r.contains("body")) s.body = r["body"].is_string() ? r["body"].get<std::string>() : r["body"].dump();
      s.delay = std::chrono::milliseconds(r.value("delay_ms", 0));
      s.hang = r.value("hang", false);
      replies.push_back(std::move(s));
    }
    fake->script(route.at("method"), route.at("path"), std::move(replies));
  }
  fake->start();
  if (!port_file.empty()) std::ofstream(port_file) << fake->port() << "\n";
  std::printf("%d\n", fake->port());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (!log_path.empty()) {
    std::ofstream log(log_path);
    for (const auto& r : fake->requests()) {
      Json parts = Json::array();
      for (const auto& p : r.parts) parts.push_back({{"name", p.name}, {"filename", p.filename}, {"size", p.size}});
      Json headers = Json::object();
      for (const auto& [k, v] : r.headers) headers[k] = v;
      log << Json{{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body_size", r.body_size},
                  {"parts", parts}}.dump()
          << "\n";
    }
  }
  return 0;
}
