#pragma once
// The served mode's file dialogs where no native dialog can open: a
// command's dialog is put to the page over the push stream.
// - Open: the page shows the browser's file choice and uploads the chosen
//   files into a private folder under the data root's tmp/; their paths are
//   the dialog's answer.
// - Save: answered at once with a path in such a folder; once the command
//   has written the file, the page is told to download it under the
//   suggested name, and the file goes when it has been sent.
// - Folder: the page asks for a folder path on this machine.
// What a dialog handed out lives while its command runs. Paths that the
// command gave back to the page (the pickers) live on until a later command
// has taken them as its source, until the next dialog opens, or until the
// run ends; anything an earlier run left is removed at start-up.
#include "core/executors.h"
#include "platform/file_dialogs.h"
#include "shell/push.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto::shell::http {
class Server;
}

namespace velto::shell {

inline constexpr std::string_view kDialogRoutePrefix = "/__dialog/";
inline constexpr std::uint64_t kMaxUploadFileBytes = std::uint64_t{4} << 30;
// Files per choice; the page refuses more before it uploads anything.
inline constexpr std::size_t kMaxUploadFiles = 1000;
// How long a waiting dialog that no connected page shows keeps waiting.
inline constexpr std::chrono::milliseconds kUnshownGrace{3000};
// Dialogs waiting at once; a command that asks for more is answered as if
// no dialog could be shown.
inline constexpr std::size_t kMaxWaitingDialogs = 16;

struct ServedDialogOptions {
  std::uint64_t max_file_bytes = kMaxUploadFileBytes;
  std::size_t max_files = kMaxUploadFiles;
  std::chrono::milliseconds unshown_grace = kUnshownGrace;
  // steady_clock::now when empty (tests pass their own).
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Free bytes of the volume of a folder; platform::volume_free_bytes when empty.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
};

struct DialogRefusal {
  int status;
  std::string message;  // shown by the page
};

// A page's own id as it names itself ("X-Velto-Page", or its push stream's
// `page`): kept only in its plain form (it is echoed to every page), else "".
std::string plain_page_id(std::string_view id);

// One file name from a browser reduced to one safe path component.
std::string safe_upload_name(std::string_view client_name);

// Removes what an earlier run left under the data root's tmp/.
void remove_dialog_leftovers(const std::filesystem::path& data_root);

class ServedDialogs final : public platform::DialogProvider {
 public:
  ServedDialogs(std::filesystem::path data_root, std::shared_ptr<PushSink> push, ServedDialogOptions options = {});
  ~ServedDialogs() override;
  ServedDialogs(const ServedDialogs&) = delete;
  ServedDialogs& operator=(const ServedDialogs&) = delete;

  platform::DialogResult run(const platform::DialogRequest& request) override;
  void command_started(std::uint64_t command_id, std::string_view command,
                       const std::function<std::string()>& args_json) override;
  void command_finished(std::uint64_t command_id, std::string_view reply_json) override;

  // Every dialog ends: answered, cancelled by the page, or cancelled because
  // no page shows it. A dialog asked by a command that names its page is
  // shown by that page only; one asked without a page, by every page. A
  // page counts while its push stream is connected (`page` is the id it
  // names there, "" for a stream without one, which shows nothing) and
  // reports the dialogs it shows. A waiting dialog that no connected page
  // shows and nothing uploads to is cancelled once the grace has passed
  // since it was last shown (or asked, or uploaded to); one that a page
  // stops showing while no other shows it, at once.
  void page_connected(std::string_view page = {});
  void page_disconnected(std::string_view page = {});
  // The dialogs a connected page shows now, in the page's own order of
  // reports (`seq` grows; an older report arriving late is ignored). False
  // when the page has no stream connected.
  bool page_shows(std::string_view page, std::uint64_t seq, const std::vector<std::string>& dialog_ids);

  // The files of one upload request into a waiting open dialog, written
  // (and hashed) as they arrive; the dialog is answered on commit. Files of
  // a batch that is not committed are removed with it. `declared_bytes`,
  // when the request names its length, is checked against the free space.
  class UploadBatch {
   public:
    ~UploadBatch();
    UploadBatch(const UploadBatch&) = delete;
    UploadBatch& operator=(const UploadBatch&) = delete;
    std::expected<void, DialogRefusal> begin_file(std::string_view client_name);
    std::expected<void, DialogRefusal> write(const char* data, std::size_t size);
    std::expected<void, DialogRefusal> commit();

   private:
    friend class ServedDialogs;
    struct State;
    explicit UploadBatch(std::unique_ptr<State> state);
    std::expected<void, DialogRefusal> flush();
    void close_current();
    std::unique_ptr<State> s_;
  };
  std::expected<std::unique_ptr<UploadBatch>, DialogRefusal> begin_upload(
      std::string_view dialog_id, std::optional<std::uint64_t> declared_bytes = std::nullopt);

  // The page's upload, in byte ranges that may arrive side by side (one
  // browser connection is slower than the disk): the chosen files are
  // announced with their sizes (replacing any earlier announcement, whose
  // files go; at most the file cap, and no more than the free space), each
  // range claims its bytes (no two ranges write the same byte) and is
  // written where it belongs, the written prefix of each file is hashed as
  // it grows, and commit answers the dialog once every byte of every file
  // has arrived. Nothing writes to a file after its commit.
  struct StagedFile {
    std::string name;
    std::uint64_t size = 0;
  };
  // The staging's generation, which every range names.
  std::expected<std::uint64_t, DialogRefusal> stage_files(std::string_view dialog_id,
                                                          const std::vector<StagedFile>& files);
  class RangeWriter {
   public:
    ~RangeWriter();
    RangeWriter(const RangeWriter&) = delete;
    RangeWriter& operator=(const RangeWriter&) = delete;
    std::expected<void, DialogRefusal> write(const char* data, std::size_t size);
    // The range is counted as arrived only once finished.
    std::expected<void, DialogRefusal> finish();

   private:
    friend class ServedDialogs;
    struct State;
    explicit RangeWriter(std::unique_ptr<State> state);
    std::expected<void, DialogRefusal> flush();
    std::unique_ptr<State> s_;
  };
  std::expected<std::unique_ptr<RangeWriter>, DialogRefusal> begin_range(std::string_view dialog_id,
                                                                         std::uint64_t generation, std::size_t file,
                                                                         std::uint64_t offset, std::uint64_t length);
  std::expected<void, DialogRefusal> commit_staged(std::string_view dialog_id, std::uint64_t generation);

  // A folder dialog answered with a path typed on the page.
  std::expected<void, DialogRefusal> answer_folder(std::string_view dialog_id, std::string_view path);
  // A waiting dialog answered as cancelled; false when there is none.
  bool cancel(std::string_view dialog_id);
  // A page that showed the dialog went away (reloads, its tab closes): it
  // no longer shows it, and the dialog is cancelled unless another connected
  // page shows it. True when it was cancelled.
  bool page_left(std::string_view dialog_id, std::string_view page);

  struct Download {
    std::filesystem::path file;
    std::string name;
  };
  std::optional<Download> download(std::string_view dialog_id) const;
  // After a download: a complete one removes the file, a broken one keeps
  // it for another try.
  void download_done(std::string_view dialog_id, bool complete);

  // {"dialogs":[…],"downloads":[…]}: what a page that (re)connects must show.
  std::string pending_json() const;

  // Waiting dialogs are answered as cancelled and every folder is removed.
  void shutdown();

 private:
  struct Dialog;
  std::shared_ptr<Dialog> find(std::string_view id) const;
  void remove_locked(const std::string& id);
  void release_unused_lent_locked();
  void lend_locked(Dialog& d);
  // Removes the lent files a command has taken and no command still uses.
  void settle_lent_locked(const std::string& id);
  void push_json(std::string json);
  std::chrono::steady_clock::time_point now() const;
  bool shown_locked(const Dialog& d) const;
  // No page shows it, nothing uploads to it, and the grace is over.
  bool abandoned_locked(const Dialog& d) const;
  // The dialogs `ids` of a page that stopped showing them: those no other
  // page shows are cancelled at once, or (`at_once` false) from now on run
  // their grace.
  void unshown_locked(const std::set<std::string, std::less<>>& ids, bool at_once);
  std::optional<DialogRefusal> space_refusal(std::uint64_t bytes) const;

  const std::filesystem::path data_root_;
  const std::shared_ptr<PushSink> push_;
  const ServedDialogOptions options_;
  mutable std::mutex mu_;
  struct Page {
    int streams = 0;
    std::uint64_t seq = 0;
    std::set<std::string, std::less<>> shown;
  };
  std::map<std::string, Page, std::less<>> pages_;  // those with a stream connected
  std::condition_variable cv_;
  bool closed_ = false;
  std::map<std::string, std::shared_ptr<Dialog>, std::less<>> dialogs_;
  struct User {
    std::string command;
    std::vector<std::pair<std::string, std::size_t>> files;  // dialog id, file index
  };
  std::map<std::uint64_t, User> users_;  // running commands that named lent files
  // Reads back and hashes finished ranges; last, so its tasks end first.
  core::TaskPool hashing_{2};
};

// The page's routes under /__dialog/ (the token check is the server's).
void register_dialog_routes(http::Server& server, ServedDialogs& dialogs);

}  // namespace velto::shell
