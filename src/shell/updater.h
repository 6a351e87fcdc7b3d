#pragma once
// The shell's self-updater: reads the release document at the configured
// endpoint, offers a newer version, downloads its package with progress,
// verifies the minisign signature against the compiled-in key and installs
// it over the portable installation (update_install.h). The page drives it
// through the bridge commands plugin:updater|check, |download, |install and
// |download_and_install.
//
// Signature, network and not-found failures answer in English with the
// words the front end maps to its own texts ("signature", "network"/
// "timeout"/"connection", "404"/"not found"); every other failure, which the
// page shows as it is, answers in Chinese and carries none of those words.
#include "core/cancel.h"
#include "net/http.h"
#include "shell/minisign.h"
#include "shell/update_manifest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velto::shell {

struct UpdaterSettings {
  std::string endpoint;       // https URL of the release document
  std::string pubkey_base64;  // Base64 of a minisign public-key file
  std::string current_version;
  std::string target = update_target();
  std::filesystem::path executable;  // the running program; empty: /proc/self/exe
  std::uint64_t max_package_bytes = 1ull << 30;
};

struct UpdateOffer {
  std::uint32_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;  // release notes
  std::string raw_json;             // the release document as received
};

// Download progress as the page's channel receives it.
struct DownloadEvent {
  enum class Kind { kStarted, kProgress, kFinished } kind = Kind::kStarted;
  std::optional<std::uint64_t> content_length;  // kStarted
  std::uint64_t chunk_length = 0;               // kProgress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

class Updater {
 public:
  // Throws std::invalid_argument when the key is no minisign public key.
  explicit Updater(UpdaterSettings settings);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Nothing when the offered version is not newer than the running one.
  std::expected<std::optional<UpdateOffer>, std::string> check(std::chrono::milliseconds timeout);
  // Refuses before any transfer when this installation cannot update itself.
  std::expected<void, std::string> download(std::uint32_t rid, const DownloadProgress& progress);
  std::expected<void, std::string> install(std::uint32_t rid);
  std::expected<void, std::string> download_and_install(std::uint32_t rid, const DownloadProgress& progress);

  // Stops transfers in flight (shutdown).
  void cancel_all();

 private:
  struct Pending {
    UpdateRelease release;
    std::optional<std::filesystem::path> download_dir;  // holds the verified package
  };
  std::filesystem::path executable() const;
  void discard(const Pending& p) const;

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  net::http::Client client_;
  core::CancelToken cancel_;
  std::mutex mu_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, Pending> pending_;
  // Set once an update has been swapped in: nothing more until the restart.
  std::atomic<bool> installed_{false};
};

}  // namespace velto::shell
