/*
 * Takes an update from offer to installed tree. check fetches the manifest and files a newer
 * release in pending_ under a new rid; download fetches and verifies the package for that rid and
 * records its folder; install takes the entry out, stages the package and swaps it in. mu_ guards
 * pending_ and next_rid_ and is not held during transfers, unpacking or the swap. Both kinds of
 * request share cancel_, and installed_ blocks further updates once a swap has succeeded.
 */
#include "shell/updater.h"

#include "shell/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velto::shell {

namespace fs = std::filesystem;
namespace http = net::http;

namespace {

constexpr std::uint64_t kProgressStep = 256u << 10;
// download writes under this name and install reads it back, so both must use the same one.
constexpr std::string_view kPackageFileName = "package.tar.gz";
constexpr std::string_view kRestartPending = "更新已安装，请重启应用以完成更新。";

// Defaults for both requests. download sets its own timeouts and counts the package bytes itself
// against max_package_bytes.
http::ClientConfig updater_client_config() {
  http::ClientConfig c;
  c.name = "updater";
  c.proxy = http::ProxyPolicy::kEnvironment;
  c.connect_timeout = std::chrono::milliseconds(15'000);
  c.total_timeout = std::chrono::milliseconds(30'000);
  c.user_agent = std::string(http::kUserAgent);
  c.max_body_bytes = 1u << 20;  // the release document
  return c;
}

// The words the page maps: "timeout", "connection", "network".
std::string transfer_error_text(std::string_view what, const http::Error& e) {
  switch (e.kind) {
    case http::ErrorKind::kTimeout:
      return "network timeout while " + std::string(what) + ": " + e.message;
    case http::ErrorKind::kConnect:
      return "network connection to the update server failed while " + std::string(what) + ": " + e.message;
    case http::ErrorKind::kCancelled:
      return "更新已取消";
    default:
      return "network error while " + std::string(what) + ": " + e.message;
  }
}

std::string status_error_text(std::string_view what, long status) {
  if (status == 404) return std::string(what) + " not found on the update server (404 Not Found)";
  return std::string(what) + ": the update server answered " + http::status_text(status);
}

}  // namespace

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), client_(updater_client_config()) {
  // A key that does not parse throws, so no Updater exists without one to verify packages with.
  auto key = parse_minisign_public_key_base64(settings_.pubkey_base64);
  if (!key) throw std::invalid_argument("updater public key: " + key.error());
  key_ = *key;
}

// Packages downloaded but not installed are deleted here. No other call may still be running, as
// the members go next.
Updater::~Updater() {
  cancel_all();
  std::lock_guard lock(mu_);
  for (const auto& [rid, p] : pending_) discard(p);
}

// Reaches check and download, which hand cancel_ to their requests; install does not look at it
// and runs to its end.
void Updater::cancel_all() { cancel_.cancel(); }

fs::path Updater::executable() const {
  return settings_.executable.empty() ? current_executable() : settings_.executable;
}

void Updater::discard(const Pending& p) const {
  if (!p.download_dir) return;
  std::error_code ec;
  fs::remove_all(*p.download_dir, ec);
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::chrono::milliseconds timeout) {
  http::Request req;
  req.url = settings_.endpoint;
  req.headers = {{"Accept", "application/json"}};
  req.timeout = timeout;
  req.cancel = &cancel_;
  auto res = client_.send(req);
  if (!res) return std::unexpected(transfer_error_text("checking for updates", res.error()));
  if (!res->success()) return std::unexpected(status_error_text("update manifest", res->status));
  auto release = parse_update_manifest(res->body, settings_.target);
  if (!release) return std::unexpected(release.error());
  const auto order = compare_versions(release->version, settings_.current_version);
  if (!order) return std::unexpected("无法比较更新版本号：" + release->version);
  // An equal or older release is a success without an offer, not an error.
  if (*order <= 0) return std::optional<UpdateOffer>{};

  UpdateOffer offer;
  offer.current_version = settings_.current_version;
  offer.version = release->version;
  offer.date = release->pub_date;
  offer.body = release->notes;
  offer.raw_json = res->body;
  std::lock_guard lock(mu_);
  // Each offer gets an entry of its own, so earlier ones stay usable until they are installed or
  // the Updater goes.
  offer.rid = next_rid_++;
  pending_.emplace(offer.rid, Pending{std::move(*release), std::nullopt});
  return std::optional<UpdateOffer>(std::move(offer));
}

std::expected<void, std::string> Updater::download(std::uint32_t rid, const DownloadProgress& progress) {
  // Copied under the lock, because the entry may be erased while the transfer runs without it.
  UpdateRelease release;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(rid);
    if (it == pending_.end()) return std::unexpected("没有编号为 " + std::to_string(rid) + " 的更新，请重新检查更新");
    release = it->second.release;
  }
  // Refused before any transfer: nothing is downloaded for an installation
  // that cannot take the update, or that already holds one waiting for the
  // restart (a second swap would strand the tree kept for that restart).
  if (installed_) return std::unexpected(std::string(kRestartPending));
  auto root = updatable_installation(executable());
  if (!root) return std::unexpected(root.error());
  // Parsed before the transfer, so a malformed signature costs no download.
  const auto signature = parse_minisign_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());

  auto dir = make_sibling_folder(*root, "download");
  if (!dir) return std::unexpected(dir.error());
  auto drop = [&](std::string message) -> std::expected<void, std::string> {
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return std::unexpected(std::move(message));
  };
  const fs::path file = *dir / kPackageFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return drop("无法创建 " + file.string() + "：" + std::strerror(errno));

  std::uint64_t total = 0;
  std::uint64_t unreported = 0;
  std::uint64_t announced_length = 0;
  bool started = false;
  std::string write_error;
  http::Request req;
  req.url = release.url;
  req.timeout = std::chrono::milliseconds(0);
  req.stall_timeout = std::chrono::seconds(30);
  req.cancel = &cancel_;
  req.on_progress = [&](const http::Progress& p) { announced_length = p.download_total; };
  req.on_body = [&](std::string_view chunk) {
    // The start is reported with the first chunk, when the length may be known from on_progress;
    // zero is passed on as unknown.
    if (!started) {
      started = true;
      if (progress) {
        progress({DownloadEvent::Kind::kStarted,
                  announced_length > 0 ? std::optional<std::uint64_t>(announced_length) : std::nullopt, 0});
      }
    }
    total += chunk.size();
    // Tested before writing, so the file does not grow past the limit. Returning false stops the
    // transfer, and write_error keeps the reason.
    if (total > settings_.max_package_bytes) {
      write_error = "更新包超过 " + std::to_string(settings_.max_package_bytes) + " 字节";
      return false;
    }
    const char* p = chunk.data();
    std::size_t left = chunk.size();
    while (left > 0) {
      const ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        write_error = "无法写入更新包：" + std::string(std::strerror(errno));
        return false;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    unreported += chunk.size();
    // Events carry the bytes since the last one, not a running total. With chunks of 100 KiB the
    // third one reports 300 KiB and the count starts again.
    if (progress && unreported >= kProgressStep) {
      progress({DownloadEvent::Kind::kProgress, std::nullopt, unreported});
      unreported = 0;
    }
    return true;
  };
  auto res = client_.send(req);
  // Closed before the file is verified by its path; close can also bring out a write error that
  // was held back.
  const bool closed = ::close(fd) == 0;
  // Looked at before res, which would describe the stopped transfer and not the full disk or the
  // size limit behind it.
  if (!write_error.empty()) return drop(write_error);
  if (!res) return drop(transfer_error_text("downloading the update package", res.error()));
  if (!res->success()) return drop(status_error_text("update package", res->status));
  if (!closed) return drop("无法写入更新包：" + std::string(std::strerror(errno)));
  // Reports the rest below the step, so that the events add up to the package size.
  if (progress && unreported > 0) progress({DownloadEvent::Kind::kProgress, std::nullopt, unreported});

  // Runs before the folder is recorded, so install finds a download_dir only for a package that
  // passed.
  if (auto ok = verify_minisign_file(key_, *signature, file); !ok) return drop(ok.error());
  if (progress) progress({DownloadEvent::Kind::kFinished, std::nullopt, 0});

  std::lock_guard lock(mu_);
  // Looked up again, since install may have taken the entry out during the transfer. A folder from
  // an earlier download of the same rid is replaced.
  auto it = pending_.find(rid);
  if (it == pending_.end()) return drop("没有编号为 " + std::to_string(rid) + " 的更新，请重新检查更新");
  discard(it->second);
  it->second.download_dir = *dir;
  return {};
}

// Taking the entry out under the lock means that a second call with the same rid finds nothing.
// From then on this call owns the download folder, so later returns go through finish, and a
// failed install needs a new check.
std::expected<void, std::string> Updater::install(std::uint32_t rid) {
  Pending pending;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(rid);
    if (it == pending_.end()) return std::unexpected("没有编号为 " + std::to_string(rid) + " 的更新，请重新检查更新");
    if (!it->second.download_dir) return std::unexpected(std::string("更新尚未下载"));
    pending = it->second;
    pending_.erase(it);
  }
  auto finish = [&](std::expected<void, std::string> r) {
    discard(pending);
    return r;
  };
  // Two offers can both be downloaded before either is installed; after the first swap the second
  // is refused here.
  if (installed_) return finish(std::unexpected(std::string(kRestartPending)));
  auto root = updatable_installation(executable());
  if (!root) return finish(std::unexpected(root.error()));
  auto staged = stage_update(*pending.download_dir / kPackageFileName, *root);
  if (!staged) return finish(std::unexpected(staged.error()));
  if (auto swapped = swap_in_update(*staged, *root); !swapped) return finish(std::unexpected(swapped.error()));
  installed_ = true;
  set_restart_executable(*root / kInstalledExecutable);
  return finish({});
}

// A failed download leaves the offer in place for another try with the same rid; a failed install
// uses it up.
std::expected<void, std::string> Updater::download_and_install(std::uint32_t rid, const DownloadProgress& progress) {
  if (auto d = download(rid, progress); !d) return d;
  return install(rid);
}

}  // namespace velto::shell
