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
#include "platform/file_dialogs.h"
#include "shell/push.h"

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace velto::shell {

inline constexpr std::string_view kDialogRoutePrefix = "/__dialog/";
inline constexpr std::uint64_t kMaxUploadFileBytes = std::uint64_t{4} << 30;

struct DialogRefusal {
  int status;
  std::string message;  // shown by the page
};

// One file name from a browser reduced to one safe path component.
std::string safe_upload_name(std::string_view client_name);

// Removes what an earlier run left under the data root's tmp/.
void remove_dialog_leftovers(const std::filesystem::path& data_root);

class ServedDialogs final : public platform::DialogProvider {
 public:
  ServedDialogs(std::filesystem::path data_root, std::shared_ptr<PushSink> push,
                std::uint64_t max_file_bytes = kMaxUploadFileBytes);
  ~ServedDialogs() override;
  ServedDialogs(const ServedDialogs&) = delete;
  ServedDialogs& operator=(const ServedDialogs&) = delete;

  platform::DialogResult run(const platform::DialogRequest& request) override;
  void command_started(std::uint64_t command_id, std::string_view command,
                       const std::function<std::string()>& args_json) override;
  void command_finished(std::uint64_t command_id, std::string_view reply_json) override;

  // The files of one upload request into a waiting open dialog, written as
  // they arrive; the dialog is answered on commit. Files of a batch that is
  // not committed are removed with it.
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
  std::expected<std::unique_ptr<UploadBatch>, DialogRefusal> begin_upload(std::string_view dialog_id);

  // The page's upload, in byte ranges that may arrive side by side (one
  // browser connection is slower than the disk): the chosen files are
  // announced with their sizes (replacing any earlier announcement, whose
  // files go), each range is written where it belongs, and commit answers
  // the dialog once every byte of every file has arrived.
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
                                                                         std::uint64_t offset);
  std::expected<void, DialogRefusal> commit_staged(std::string_view dialog_id, std::uint64_t generation);

  // A folder dialog answered with a path typed on the page.
  std::expected<void, DialogRefusal> answer_folder(std::string_view dialog_id, std::string_view path);
  // A waiting dialog answered as cancelled; false when there is none.
  bool cancel(std::string_view dialog_id);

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

  const std::filesystem::path data_root_;
  const std::shared_ptr<PushSink> push_;
  const std::uint64_t max_file_bytes_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::map<std::string, std::shared_ptr<Dialog>, std::less<>> dialogs_;
  struct User {
    std::string command;
    std::vector<std::pair<std::string, std::size_t>> files;  // dialog id, file index
  };
  std::map<std::uint64_t, User> users_;  // running commands that named lent files
};

// The page's routes under /__dialog/ (the token check is the server's).
void register_dialog_routes(httplib::Server& server, ServedDialogs& dialogs);

}  // namespace velto::shell
