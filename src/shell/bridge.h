#pragma once
// The page bridge behind both transports: the front end's files (index.html
// with this load's style nonce and policy), command calls under /__ipc/
// checked against the permissions, and assets under /__asset/.
#include "core/executors.h"
#include "ipc/command.h"
#include "ipc/dispatcher.h"
#include "shell/app_config.h"
#include "shell/asset_handler.h"
#include "shell/page_types.h"
#include "shell/permissions.h"
#include "shell/push.h"
#include "shell/updater.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velto::shell {

// What the shell-level commands act on; implemented by each transport.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual void close_response(bool allow) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

struct BridgeOptions {
  // Send embedded files gzip-compressed when the client accepts it.
  bool gzip_passthrough = false;
  // Longest byte range served in one response (0: unlimited).
  std::uint64_t max_range_bytes = 0;
};

class PageBridge {
 public:
  using Done = std::function<void(PageResponse)>;

  PageBridge(const AppConfig& config, const Acl& acl, ipc::Dispatcher& dispatcher, AssetHandler& assets,
             std::shared_ptr<PushSink> push, ShellControl& control, BridgeOptions options = {});
  // Stops update transfers and waits for the shell's own tasks.
  ~PageBridge();

  // GET or HEAD of a page file or asset; `path` is percent-decoded.
  PageResponse get(std::string_view path, const HeaderMap& headers) const;

  // A command call from the window `window`; `done` runs exactly once, on
  // any thread (synchronously for refusals and shell commands). `origin` is
  // the calling page's own id, when its transport names one.
  void invoke(std::string_view window, std::string_view command, std::string_view content_type,
              std::string_view body, Done done, std::string origin = {}) const;

  // The index page with a fresh nonce: the placeholder replaced everywhere
  // and the policy header carrying the same nonce.
  PageResponse index_page() const;

 private:
  void run_shell_command(const std::string& command, Json payload, bool raw, Done done) const;
  void register_updater_commands();
  // The first answered command: a restarted program removes the tree an
  // update left beside its installation.
  void note_answered() const;

  const AppConfig& config_;
  const Acl& acl_;
  ipc::Dispatcher& dispatcher_;
  AssetHandler& assets_;
  std::shared_ptr<PushSink> push_;
  ShellControl& control_;
  BridgeOptions options_;
  ipc::CommandTable shell_commands_;
  core::StateRegistry no_states_;
  ipc::AppHandle no_app_;
  std::shared_ptr<Updater> updater_;
  mutable std::once_flag answered_;
  // Last: its threads end (joined in the destructor) before the rest goes.
  std::unique_ptr<core::TaskPool> tasks_;
};

// Fresh random hex text of `bytes` random bytes.
std::string random_hex(std::size_t bytes);

// Replaces every occurrence of `from` with `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// "Accept-Encoding" admits gzip (a q=0 refusal counts as no).
bool accepts_gzip(const HeaderMap& headers);

}  // namespace velto::shell
