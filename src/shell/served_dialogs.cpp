/*
 * Turns a command's blocking request for files, a folder or a save path into an entry that a web
 * page answers over HTTP. run() stores the entry in dialogs_, pushes a message and waits on cv_
 * until a page answers or cancels it or its grace runs out; a save returns a path at once. Uploads
 * arrive through one UploadBatch, or as announced files that RangeWriters fill and commit_staged
 * closes. command_started and command_finished then decide how long the received files live. The
 * mutex mu_ guards the maps and the dialogs in them, and methods ending in _locked expect it held.
 */
#include "shell/served_dialogs.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "core/sha256.h"
#include "core/staged_files.h"
#include "core/text.h"
#include "platform/disk_space.h"
#include "shell/bridge.h"
#include "shell/prefix_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace velto::shell {

namespace fs = std::filesystem;

namespace {

// Folder creation and remove_dialog_leftovers share this prefix. If they differed, folders left by
// an earlier run would stay on disk.
constexpr std::string_view kFolderPrefix = "velto-dialog-";
// Writers collect small chunks up to this size before they call the system.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
// The limit is in bytes and leaves room below the usual 255-byte limit for file names:
// create_upload_file may still add up to seven bytes, as in " (9999)".
constexpr std::size_t kMaxNameBytes = 200;

// The commands that only look at a picked source and leave it for the
// command after them: the duplicate check before an import, and a
// transcript import that first asks which recording receives it.
bool keeps_source(std::string_view command, std::string_view reply_json) {
  // The reply is searched as text, so this holds only for JSON written without a space after the
  // colon.
  return command == "check_project_import_duplicate" ||
         reply_json.find(R"("outcome":"need_target")") != std::string_view::npos;
}

// Gives the string as it stands in JSON, with its quotes and escapes. A path that is not valid
// UTF-8 gets replacement characters instead of raising an exception.
std::string json_text(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whether a JSON text holds `file` as a string.
bool names(std::string_view json, const fs::path& file) {
  // The quotes are part of what is searched, so the path /d/a does not match the string
  // "/d/a.txt". A path that stands inside a longer string does not count either.
  return json.find(json_text(file.string())) != std::string_view::npos;
}

// Picking one file and picking several both read "open"; the message's "multiple" field tells them
// apart.
std::string kind_text(platform::DialogKind kind) {
  switch (kind) {
    case platform::DialogKind::kPickFolder:
      return "folder";
    case platform::DialogKind::kSaveFile:
      return "save";
    default:
      return "open";
  }
}

// The longest prefix of `s` of at most `max` bytes that ends on a character.
std::string utf8_prefix(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // s is longer than max here, so s[end] can be read. The loop steps back while that byte
  // continues a character: for the bytes 61 C3 A9 and max 2, s[2] is a continuation, end becomes 1
  // and the result is "a" without half a character.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

DialogRefusal io_refusal(int err) {
  // A full disk and an exhausted quota get their own status and message, as the user can act on
  // them; other errors carry the system's text.
  if (err == ENOSPC || err == EDQUOT) return {507, "磁盘空间不足，文件未能完整上传。"};
  return {500, std::string("写入上传文件失败：") + std::strerror(err)};
}

// A new file in `folder` named after what the browser sent; two chosen files
// may share a name (from different folders), the later gets " (2)".
std::expected<std::pair<int, fs::path>, DialogRefusal> create_upload_file(const fs::path& folder,
                                                                          std::string_view client_name);

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // [from, to)

// How far from byte 0 the ranges reach without a gap.
std::uint64_t covered_prefix(Ranges ranges) {
  // Sorting by start lets one pass find the first gap. The ranges [0,4), [4,9) and [12,15) give 9.
  std::sort(ranges.begin(), ranges.end());
  std::uint64_t reached = 0;
  for (const auto& [from, to] : ranges) {
    // Every later range starts at least as far on, so none of them can close this gap.
    if (from > reached) break;
    // A range may lie inside an earlier one: after [0,10), the range [2,5) must not pull the
    // result back to 5.
    reached = std::max(reached, to);
  }
  return reached;
}

// The prefix of arrived ranges and the written parts of those on their way.
std::uint64_t written_prefix(const Ranges& arrived, const Ranges& writing) {
  // Finished and unfinished ranges join up here: [0,4) arrived and [4,6) written so far give 6.
  // Completeness must not be judged by this value; commit_staged looks at arrived ranges alone.
  Ranges all = arrived;
  all.insert(all.end(), writing.begin(), writing.end());
  return covered_prefix(std::move(all));
}

bool overlaps(const Ranges& ranges, std::uint64_t from, std::uint64_t to) {
  // The ranges are half-open, so neighbours do not collide: for [0,4) and [4,8) the test 4 < 4
  // fails.
  return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return from < r.second && r.first < to; });
}

std::string size_text(std::uint64_t bytes) {
  const double gib = static_cast<double>(bytes) / (1024.0 * 1024 * 1024);
  if (gib >= 1) return fmt::format("{:.1f} GiB", gib);
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024));
}

DialogRefusal too_many_files(std::size_t max) {
  return {413, fmt::format("一次最多上传 {} 个文件。", max)};
}

bool write_all_at(int fd, const char* data, std::size_t size, std::uint64_t offset, int& err) {
  std::size_t done = 0;
  while (done < size) {
    // pwrite takes its offset with each call and leaves the descriptor's position alone. It may
    // write less than asked, so the loop goes on from done; an interrupted call is simply
    // repeated.
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

std::expected<std::pair<int, fs::path>, DialogRefusal> create_upload_file(const fs::path& folder,
                                                                          std::string_view client_name) {
  const std::string name = safe_upload_name(client_name);
  const auto dot = name.rfind('.');
  // A dot at the very start does not begin an extension, so a second ".profile" becomes ".profile
  // (2)". For "a.tar.gz" only ".gz" is split off, giving "a.tar (2).gz".
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  for (int k = 1; k < 10000; ++k) {
    const fs::path p = folder / (k == 1 ? name : stem + " (" + std::to_string(k) + ")" + ext);
    // O_EXCL makes the check for an existing file and its creation a single step, so two uploads
    // cannot get the same file. Mode 0600 keeps other users of the machine out.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, p};
    // Only a name already in use is worth another number; any other error would come back for the
    // next name too.
    if (errno != EEXIST) return std::unexpected(io_refusal(errno));
  }
  return std::unexpected(DialogRefusal{409, "同名文件过多，无法上传。"});
}

}  // namespace

std::string plain_page_id(std::string_view id) {
  // An unfit id is rejected whole, not trimmed into shape, because two different ids could
  // otherwise become the same one. The empty result stands for a page without a name.
  if (id.empty() || id.size() > 64) return {};
  for (const char ch : id) {
    const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' || ch == '_';
    if (!plain) return {};
  }
  return std::string(id);
}

std::string safe_upload_name(std::string_view client_name) {
  // Repairing the text first matters for the later steps: the name goes into JSON messages, and
  // utf8_prefix counts on well-formed characters.
  std::string name = text::to_valid_utf8(client_name);
  // Both kinds of separator count, whatever system the browser runs on: "C:\docs\a.pdf" becomes
  // "a.pdf". Nothing before the last separator can choose a folder here.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  std::string clean;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    clean += c;
  }
  clean = std::string(text::trim(clean));
  // "." and ".." would name a folder instead of a file in it, and an empty name would name the
  // upload folder itself.
  if (clean.empty() || clean == "." || clean == "..") return "upload";
  if (clean.size() > kMaxNameBytes) {
    // Keep the extension: it decides how the file is read.
    const auto dot = clean.rfind('.');
    // An ending longer than 16 bytes, dot included, is treated as part of the name and may be cut.
    const std::string ext = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : std::string();
    // The extension's bytes are set aside before the cut. A 300-byte name ending in ".pdf" keeps
    // at most 196 bytes of its stem plus those 4, 200 in all.
    clean = utf8_prefix(clean.substr(0, clean.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
  }
  return clean;
}

// This deletes each folder with the prefix, including one that a live dialog is using, so it has
// to run before dialogs on the same data root begin.
void remove_dialog_leftovers(const fs::path& data_root) {
  std::error_code ec;
  // If the tmp folder does not exist, the iterator sets ec and the loop ends at once without an
  // exception.
  for (fs::directory_iterator it(data_root / "tmp", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kFolderPrefix)) continue;
    // Deletion has an error code of its own, so a folder that cannot be removed does not end the
    // loop through ec.
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
}

// Entries are shared: the map, the waiting run() and open upload writers each hold one, so an
// entry stays valid for them after it has left the map.
struct ServedDialogs::Dialog {
  // An open or folder dialog goes from kWaiting to kAnswered or kCancelled, and answered files may
  // go on to kLent. A save starts at kSaving and moves to kDownload once its command has written
  // the file. Once kWaiting is left it does not come back, so a late answer is recognised by the
  // phase alone.
  enum class Phase { kWaiting, kAnswered, kCancelled, kLent, kSaving, kDownload };
  std::string id;
  platform::DialogRequest request;
  // The command that asked, until command_finished sets this to 0. A dialog asked for outside any
  // command has 0 from the start.
  std::uint64_t command = 0;
  std::string page;  // the page that asked; empty: every page shows it
  Phase phase = Phase::kWaiting;
  fs::path folder;               // made by us (mkdtemp); empty until needed
  // For a save this is the one path the command is to write. For a folder dialog it is the user's
  // own folder, which is not inside `folder` and must not be deleted with the entry.
  std::vector<fs::path> files;   // the answer
  std::string download_name;
  // True while an UploadBatch exists; the batch's destructor clears it.
  bool uploading = false;
  // Per answered file once lent: running commands that name it, and whether
  // a command has taken it (it goes when no command uses it any more).
  std::vector<int> in_use;
  std::vector<bool> taken;
  // The page's ranged upload: the announced files, the ranges arrived and
  // those being written.
  struct Staged {
    fs::path path;
    // This is the announced size, not the size on disk, which grows as ranges arrive.
    std::uint64_t size = 0;
    Ranges ranges;
    // Bytes promised to running writers. begin_range refuses any overlap with these or with the
    // arrived ranges, so two requests do not write the same bytes at once.
    Ranges claims;
    Ranges writing;  // of each claim, what is written so far
    // Shared because a hashing job on its way may still use it after the staged list has been
    // cleared.
    std::shared_ptr<PrefixHash> hash;
  };
  std::vector<Staged> staged;
  // Goes up with each announcement. A writer remembers the value it started with, so one left from
  // an earlier announcement cannot touch the bookkeeping of the new files.
  std::uint64_t generation = 0;
  int writers = 0;  // ranges being written
  // Asked, uploaded to, or last stopped being shown: the grace runs from the latest.
  std::chrono::steady_clock::time_point last_activity;

  // A taken file stays while some command still names it. With two commands using it, the first to
  // finish leaves in_use at 1 and the file remains until the second is done.
  bool lent_file_live(std::size_t i) const { return !taken[i] || in_use[i] > 0; }
};

ServedDialogs::ServedDialogs(fs::path data_root, std::shared_ptr<PushSink> push, ServedDialogOptions options)
    : data_root_(std::move(data_root)), push_(std::move(push)), options_(std::move(options)) {}

std::chrono::steady_clock::time_point ServedDialogs::now() const {
  // Every grace period is measured through this one function, so a clock given in the options
  // governs all of them.
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void ServedDialogs::page_connected(std::string_view page) {
  std::lock_guard lock(mu_);
  auto it = pages_.find(page);
  // The same page may hold several streams for a moment, for instance when it reconnects before
  // the old stream is noticed as gone. They are counted under one entry.
  if (it == pages_.end()) it = pages_.emplace(std::string(page), Page{}).first;
  it->second.streams += 1;
}

void ServedDialogs::page_disconnected(std::string_view page) {
  std::lock_guard lock(mu_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return;
  // What the page showed is kept as long as one of its streams is still open.
  if (--it->second.streams > 0) return;
  // A stream may drop and come back: what the page showed runs its grace.
  const auto shown = std::move(it->second.shown);
  // The page leaves the map before unshown_locked runs; otherwise shown_locked would still find
  // its dialogs there and no grace would start.
  pages_.erase(it);
  unshown_locked(shown, false);
}

bool ServedDialogs::shown_locked(const Dialog& d) const {
  return std::any_of(pages_.begin(), pages_.end(), [&](const auto& p) {
    // Pages without a name cannot report what they show, so an unnamed stream does not keep a
    // dialog alive.
    return !p.first.empty() && p.second.shown.contains(d.id);
  });
}

void ServedDialogs::unshown_locked(const std::set<std::string, std::less<>>& ids, bool at_once) {
  for (const auto& id : ids) {
    auto d = find(id);
    // A dialog that another page still shows is left untouched.
    if (!d || d->phase != Dialog::Phase::kWaiting || shown_locked(*d)) continue;
    // Closing a dialog cancels it at once, except while files are arriving: then only the grace is
    // restarted, and abandoned_locked holds off until the writers are done.
    if (at_once && !d->uploading && d->writers == 0) {
      d->phase = Dialog::Phase::kCancelled;
    } else {
      d->last_activity = now();
    }
  }
  // Wakes the run() calls that wait, so a cancelled dialog returns without waiting for the next
  // slice.
  cv_.notify_all();
}

bool ServedDialogs::page_shows(std::string_view page, std::uint64_t seq, const std::vector<std::string>& dialog_ids) {
  std::lock_guard lock(mu_);
  auto it = page.empty() ? pages_.end() : pages_.find(page);
  // Without an open stream under this name the report is refused, because no disconnect would
  // follow to withdraw what it says.
  if (it == pages_.end()) return false;
  Page& p = it->second;
  // Reports are separate requests and may overtake each other. After number 5, a late number 4 is
  // acknowledged but changes nothing, as it would bring back dialogs already closed.
  if (seq <= p.seq) return true;
  p.seq = seq;
  std::set<std::string, std::less<>> now_shown;
  for (const auto& id : dialog_ids) {
    // Only what waits for this page can be shown by it.
    auto d = find(id);
    if (d && d->phase == Dialog::Phase::kWaiting && (d->page.empty() || d->page == page)) now_shown.insert(id);
  }
  // These are the dialogs in the last report that are missing from this one: with a and b shown
  // before and only b now, a is dropped.
  std::set<std::string, std::less<>> dropped;
  for (const auto& id : p.shown) {
    if (!now_shown.contains(id)) dropped.insert(id);
  }
  p.shown = std::move(now_shown);
  // The page closed them (取消, Escape, its close button, a reload).
  unshown_locked(dropped, true);
  return true;
}

bool ServedDialogs::abandoned_locked(const Dialog& d) const {
  // Sending a large file can take longer than the grace, so an upload in progress counts as a sign
  // of life whatever the pages show.
  if (shown_locked(d) || d.uploading || d.writers > 0) return false;
  return now() - d.last_activity >= options_.unshown_grace;
}

std::optional<DialogRefusal> ServedDialogs::space_refusal(std::uint64_t bytes) const {
  const fs::path where = data_root_ / "tmp";
  std::error_code ec;
  // The tmp folder may not exist before the first dialog needs it, so the data root is asked
  // instead.
  const fs::path probe = fs::is_directory(where, ec) ? where : data_root_;
  const auto free = options_.free_bytes ? options_.free_bytes(probe) : platform::volume_free_bytes(probe);
  // If the free space cannot be determined, the upload goes ahead and a full disk is reported when
  // a write fails.
  if (!free || bytes <= *free) return std::nullopt;
  return DialogRefusal{507, "磁盘空间不足，无法接收所选文件（需要 " + size_text(bytes) + "，可用 " + size_text(*free) + "）。"};
}

ServedDialogs::~ServedDialogs() { shutdown(); }

// The caller holds mu_. The shared pointer returned stays usable even if the entry is then removed
// from the map.
std::shared_ptr<ServedDialogs::Dialog> ServedDialogs::find(std::string_view id) const {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : it->second;
}

void ServedDialogs::remove_locked(const std::string& id) {
  auto it = dialogs_.find(id);
  if (it == dialogs_.end()) return;
  // The registered hash is dropped before the file goes, so no record remains for a path that a
  // later file could have.
  for (const auto& f : it->second->files) core::forget_staged_file(f);
  // Only a folder made for the dialog is deleted. A folder dialog leaves this empty, so the user's
  // chosen folder is not touched.
  if (!it->second->folder.empty()) {
    std::error_code ec;
    fs::remove_all(it->second->folder, ec);
  }
  dialogs_.erase(it);
}

void ServedDialogs::release_unused_lent_locked() {
  // The ids are collected first because remove_locked erases from the map this loop is walking.
  std::vector<std::string> gone;
  for (const auto& [id, d] : dialogs_) {
    if (d->phase != Dialog::Phase::kLent) continue;
    // One file in use by a running command is enough to keep the whole entry, since removing it
    // deletes the folder with all its files.
    if (std::all_of(d->in_use.begin(), d->in_use.end(), [](int n) { return n <= 0; })) gone.push_back(id);
  }
  for (const auto& id : gone) remove_locked(id);
}

void ServedDialogs::lend_locked(Dialog& d) {
  d.phase = Dialog::Phase::kLent;
  // Both lists run parallel to d.files and are sized only here, so lent_file_live may be called
  // only for a dialog that has been lent.
  d.in_use.assign(d.files.size(), 0);
  d.taken.assign(d.files.size(), false);
}

// Deletes the lent files nobody needs any more, one by one. If a command took the first of three
// files, that one goes now and the other two wait for theirs; the entry and its folder go with the
// last.
void ServedDialogs::settle_lent_locked(const std::string& id) {
  auto d = find(id);
  if (!d || d->phase != Dialog::Phase::kLent) return;
  bool any_live = false;
  for (std::size_t i = 0; i < d->files.size(); ++i) {
    if (d->lent_file_live(i)) {
      any_live = true;
    } else {
      core::forget_staged_file(d->files[i]);
      std::error_code ec;
      fs::remove(d->files[i], ec);
    }
  }
  if (!any_live) remove_locked(id);
}

// The callers have released mu_ by this point, so a slow sink does not hold up the page's
// requests. Without a sink the message is dropped.
void ServedDialogs::push_json(std::string json) {
  if (push_) push_->push(std::move(json));
}

// Blocks the calling thread until the dialog is settled, except for a save, which needs no answer
// from the page.
platform::DialogResult ServedDialogs::run(const platform::DialogRequest& request) {
  auto d = std::make_shared<Dialog>();
  d->id = random_hex(16);
  d->request = request;
  d->command = platform::current_dialog_command();
  d->page = platform::current_dialog_page();

  // The command gets a path to write right away. command_finished looks at what it wrote there and
  // offers it to the page as a download.
  if (request.kind == platform::DialogKind::kSaveFile) {
    auto folder = core::make_private_temp_dir(data_root_ / "tmp", kFolderPrefix);
    if (!folder) return {{}, "no folder for the download: " + folder.error().message()};
    d->folder = *folder;
    const std::string suggested = request.suggested_name.empty() ? "download" : request.suggested_name;
    d->download_name = safe_upload_name(suggested);
    d->files = {d->folder / d->download_name};
    d->phase = Dialog::Phase::kSaving;
    std::lock_guard lock(mu_);
    // The folder was made before the lock was taken. If shutdown came in between, it did not see
    // this folder, so it has to be removed here.
    if (closed_) {
      std::error_code ec;
      fs::remove_all(d->folder, ec);
      return {{}, "the served mode is stopping"};
    }
    dialogs_.emplace(d->id, d);
    return {d->files, std::nullopt};
  }

  OJson message = {{"type", "dialog"}};
  OJson filters = OJson::array();
  if (request.filter) filters.push_back({{"name", request.filter->name}, {"extensions", request.filter->extensions}});
  // pending_json gives the same fields to a page that asks for the list, so a change here belongs
  // there too.
  message["dialog"] = {{"id", d->id},
                       {"kind", kind_text(request.kind)},
                       {"title", request.title},
                       {"filters", filters},
                       {"multiple", request.kind == platform::DialogKind::kOpenFiles},
                       {"page", d->page}};
  {
    std::lock_guard lock(mu_);
    if (closed_) return {{}, "the served mode is stopping"};
    const auto waiting = std::count_if(dialogs_.begin(), dialogs_.end(),
                                       [](const auto& e) { return e.second->phase == Dialog::Phase::kWaiting; });
    // Only dialogs still waiting count against the limit; lent files and downloads do not.
    if (static_cast<std::size_t>(waiting) >= kMaxWaitingDialogs) return {{}, "too many served dialogs waiting"};
    // Whatever an earlier picker handed to the page is no longer needed
    // once the page asks for new files.
    release_unused_lent_locked();
    d->last_activity = now();
    dialogs_.emplace(d->id, d);
  }
  // The entry is in the map before the page hears of it, so an answer that comes back at once
  // finds it. mu_ is free again by then.
  push_json(message.dump(-1, ' ', false, Json::error_handler_t::replace));

  platform::DialogResult result;
  {
    std::unique_lock lock(mu_);
    // Looked at again in slices: the grace runs on the clock, not on events.
    while (d->phase == Dialog::Phase::kWaiting && !closed_) {
      if (abandoned_locked(*d)) {
        d->phase = Dialog::Phase::kCancelled;
        break;
      }
      // The wait releases mu_, which lets the page's requests change the phase meanwhile. Without
      // the time limit a dialog that no page shows could wait forever, since nothing signals that
      // its grace is over.
      cv_.wait_for(lock, std::chrono::milliseconds(250));
    }
    if (d->phase == Dialog::Phase::kAnswered) {
      result.paths = d->files;
      // Outside any command nothing would release them: they count as handed out.
      if (d->command == 0) lend_locked(*d);
    } else {
      // Cancelled and abandoned dialogs end here, together with partly uploaded files. After a
      // shutdown the map is already empty and the call does nothing.
      remove_locked(d->id);
    }
  }
  // Every page that shows this dialog closes it, whoever answered.
  push_json(OJson({{"type", "dialog-done"}, {"id", d->id}}).dump());
  return result;
}

void ServedDialogs::command_started(std::uint64_t command_id, std::string_view command,
                                    const std::function<std::string()>& args_json) {
  {
    // With no lent files this costs one short look, and the arguments are not turned into text at
    // all.
    std::lock_guard lock(mu_);
    const bool any = std::any_of(dialogs_.begin(), dialogs_.end(),
                                 [](const auto& e) { return e.second->phase == Dialog::Phase::kLent; });
    if (!any) return;
  }
  // Building the text happens without the lock. Dialogs may change in the meantime, which is why
  // the loop below checks the phase again.
  const std::string args = args_json();
  std::lock_guard lock(mu_);
  User user{std::string(command), {}};
  for (const auto& [id, d] : dialogs_) {
    if (d->phase != Dialog::Phase::kLent) continue;
    for (std::size_t i = 0; i < d->files.size(); ++i) {
      if (!names(args, d->files[i])) continue;
      // Each count added here is taken back in command_finished through the list in `user`, so the
      // two must stay in step. The count keeps a new picker from deleting the file while this
      // command reads it.
      d->in_use[i] += 1;
      user.files.emplace_back(id, i);
    }
  }
  if (!user.files.empty()) users_[command_id] = std::move(user);
}

// Settles two things for a command that ends: the dialogs it opened itself, and the lent files it
// used. A picker command whose reply names an uploaded file has it lent; an import command that
// then names this file raises in_use to 1, and at its end the count is 0, taken is true and the
// file is deleted.
void ServedDialogs::command_finished(std::uint64_t command_id, std::string_view reply_json) {
  std::vector<std::string> messages;
  {
    std::lock_guard lock(mu_);
    std::vector<std::string> gone;
    for (const auto& [id, d] : dialogs_) {
      if (d->command != command_id) continue;
      d->command = 0;
      if (d->phase == Dialog::Phase::kAnswered) {
        // A picked folder belongs to the user and needs no keeping, so its entry is dropped
        // without touching the folder.
        const bool ours = d->request.kind != platform::DialogKind::kPickFolder;
        // A picker gave the paths back to the page: a later command takes them.
        const auto named = [&](const fs::path& f) { return names(reply_json, f); };
        // One named file is enough to lend all files of the dialog, as they share one folder.
        if (ours && std::any_of(d->files.begin(), d->files.end(), named)) {
          lend_locked(*d);
        } else {
          gone.push_back(id);
        }
      } else if (d->phase == Dialog::Phase::kSaving) {
        std::error_code ec;
        // symlink_status looks at the link itself, so only a real file is offered. The download
        // route opens with O_NOFOLLOW and would refuse a link anyway.
        const auto st = fs::symlink_status(d->files.front(), ec);
        if (!ec && fs::is_regular_file(st)) {
          d->phase = Dialog::Phase::kDownload;
          OJson m = {{"type", "download"}, {"id", id}, {"name", d->download_name}};
          messages.push_back(m.dump(-1, ' ', false, Json::error_handler_t::replace));
        } else {
          // The command failed or wrote nothing, so there is nothing to download and the empty
          // folder can go.
          gone.push_back(id);
        }
      }
    }
    for (const auto& id : gone) remove_locked(id);
    if (auto it = users_.find(command_id); it != users_.end()) {
      const bool keep = keeps_source(it->second.command, reply_json);
      for (const auto& [id, i] : it->second.files) {
        auto d = find(id);
        if (!d || d->phase != Dialog::Phase::kLent) continue;
        d->in_use[i] -= 1;
        // A command that merely checked the source leaves the file untaken, so it stays live for
        // the command after it.
        if (!keep) d->taken[i] = true;
      }
      // Settling waits until all counts of this command are lowered. Several files may belong to
      // one dialog; once that entry is gone, the further calls find nothing and return.
      for (const auto& [id, i] : it->second.files) settle_lent_locked(id);
      users_.erase(it);
    }
  }
  for (auto& m : messages) push_json(std::move(m));
}

// The owner is a plain pointer, so a batch must not outlive the ServedDialogs that made it. The
// dialog is shared and stays valid even if shutdown empties the map.
struct ServedDialogs::UploadBatch::State {
  ServedDialogs* owner = nullptr;
  std::shared_ptr<Dialog> dialog;
  std::vector<fs::path> files;
  std::vector<std::string> hashes;  // of the closed files
  std::unique_ptr<core::Sha256> sha;  // of the open one
  int fd = -1;
  // Counts the bytes accepted for the open file, including those still in the buffer.
  std::uint64_t written = 0;
  std::string buffer;
  bool committed = false;
};

ServedDialogs::UploadBatch::UploadBatch(std::unique_ptr<State> state) : s_(std::move(state)) {}

ServedDialogs::UploadBatch::~UploadBatch() {
  // The open file is closed and its buffer dropped first. Unless commit has handed the files over
  // to the dialog, they are then deleted.
  close_current();
  if (!s_->committed) {
    for (const auto& f : s_->files) {
      std::error_code ec;
      fs::remove(f, ec);
    }
  }
  // The lock comes after the file work, so deleting large files does not block other requests.
  // From here on a new upload may start, and the grace counts from this moment.
  std::lock_guard lock(s_->owner->mu_);
  s_->dialog->uploading = false;
  s_->dialog->last_activity = s_->owner->now();
}

void ServedDialogs::UploadBatch::close_current() {
  if (s_->fd >= 0) ::close(s_->fd);
  s_->fd = -1;
  // Whatever is still buffered is thrown away, so a caller that wants the bytes flushes first, as
  // begin_file and commit do.
  s_->buffer.clear();
  // Each file begun gets one hash, in order, so hashes[i] belongs to files[i].
  if (s_->sha) s_->hashes.push_back(s_->sha->hex());
  s_->sha.reset();
}

std::expected<void, DialogRefusal> ServedDialogs::UploadBatch::flush() {
  std::size_t off = 0;
  while (off < s_->buffer.size()) {
    // A write may take only part of the buffer; off remembers how far it got, and the buffer is
    // emptied once all of it is out.
    const ssize_t n = ::write(s_->fd, s_->buffer.data() + off, s_->buffer.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_refusal(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  s_->buffer.clear();
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::UploadBatch::begin_file(std::string_view client_name) {
  // The parser announces no end of a part, so the start of the next file is what finishes the one
  // before.
  if (s_->fd >= 0) {
    if (auto f = flush(); !f) return f;
    close_current();
  }
  if (s_->dialog->request.kind != platform::DialogKind::kOpenFiles && !s_->files.empty()) {
    return std::unexpected(DialogRefusal{400, "只能选择一个文件。"});
  }
  if (s_->files.size() >= s_->owner->options_.max_files) {
    return std::unexpected(too_many_files(s_->owner->options_.max_files));
  }
  auto made = create_upload_file(s_->dialog->folder, client_name);
  if (!made) return std::unexpected(made.error());
  s_->fd = made->first;
  s_->written = 0;
  s_->sha = std::make_unique<core::Sha256>();
  // The path is recorded as soon as the file exists, so the destructor finds it even if no byte
  // arrives.
  s_->files.push_back(made->second);
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::UploadBatch::write(const char* data, std::size_t size) {
  if (s_->fd < 0) return std::unexpected(DialogRefusal{400, "上传内容缺少文件名。"});
  s_->written += size;
  // The count is checked before the bytes are kept. A file of exactly the limit passes.
  if (s_->written > s_->owner->options_.max_file_bytes) {
    return std::unexpected(DialogRefusal{413, "文件超过 4 GiB，无法上传。"});
  }
  // Hashing the bytes as they come spares commit from reading the file again.
  s_->sha->update(data, size);
  s_->buffer.append(data, size);
  // The buffer can grow past the mark by one chunk and is then written in one go.
  if (s_->buffer.size() >= kWriteBuffer) return flush();
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::UploadBatch::commit() {
  if (s_->fd >= 0) {
    if (auto f = flush(); !f) return f;
    close_current();
  }
  if (s_->files.empty()) return std::unexpected(DialogRefusal{400, "未收到文件。"});
  std::lock_guard lock(s_->owner->mu_);
  auto& d = *s_->dialog;
  // The upload may have taken minutes without the lock, and the dialog may have been cancelled
  // since. A refusal here leaves committed false, so the files are deleted.
  if (d.phase != Dialog::Phase::kWaiting || s_->owner->closed_) {
    return std::unexpected(DialogRefusal{409, "该文件选择已结束。"});
  }
  for (std::size_t i = 0; i < s_->files.size() && i < s_->hashes.size(); ++i) {
    // The hashes are registered before the phase changes, so run() cannot return a path whose hash
    // is still missing.
    core::register_staged_file(s_->files[i], s_->hashes[i]);
  }
  d.files = s_->files;
  d.phase = Dialog::Phase::kAnswered;
  // From here on the dialog owns the files and remove_locked or settle_lent_locked deletes them;
  // the destructor must leave them alone.
  s_->committed = true;
  s_->owner->cv_.notify_all();
  return {};
}

std::expected<std::unique_ptr<ServedDialogs::UploadBatch>, DialogRefusal> ServedDialogs::begin_upload(
    std::string_view dialog_id, std::optional<std::uint64_t> declared_bytes) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting || closed_) {
    return std::unexpected(DialogRefusal{404, "该文件选择已结束。"});
  }
  if (d->request.kind != platform::DialogKind::kOpenFile && d->request.kind != platform::DialogKind::kOpenFiles) {
    return std::unexpected(DialogRefusal{400, "该对话框不接收文件。"});
  }
  // A dialog takes its files in one way at a time: either one multipart batch or announced ranges.
  if (d->uploading || !d->staged.empty()) return std::unexpected(DialogRefusal{409, "文件正在上传。"});
  // A body without a declared length skips the check; lack of space then shows when a write fails.
  // The declared length includes the multipart framing, so it is slightly more than the files
  // need.
  if (declared_bytes) {
    if (auto refused = space_refusal(*declared_bytes)) return std::unexpected(*refused);
  }
  // The folder of a failed earlier try is used again.
  if (d->folder.empty()) {
    auto folder = core::make_private_temp_dir(data_root_ / "tmp", kFolderPrefix);
    if (!folder) return std::unexpected(io_refusal(folder.error().value()));
    d->folder = *folder;
  }
  // This is set after the last step that can refuse, because only the batch's destructor clears
  // it. Set earlier, a refusal would leave the dialog blocked for further uploads.
  d->uploading = true;
  auto state = std::make_unique<UploadBatch::State>();
  state->owner = this;
  state->dialog = d;
  return std::unique_ptr<UploadBatch>(new UploadBatch(std::move(state)));
}

// Creates an empty file for each announced one and returns the generation that the ranges must
// quote. The order of `files` fixes the index a range uses.
std::expected<std::uint64_t, DialogRefusal> ServedDialogs::stage_files(std::string_view dialog_id,
                                                                      const std::vector<StagedFile>& files) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting || closed_) {
    return std::unexpected(DialogRefusal{404, "该文件选择已结束。"});
  }
  if (d->request.kind != platform::DialogKind::kOpenFile && d->request.kind != platform::DialogKind::kOpenFiles) {
    return std::unexpected(DialogRefusal{400, "该对话框不接收文件。"});
  }
  if (d->uploading) return std::unexpected(DialogRefusal{409, "文件正在上传。"});
  if (files.empty()) return std::unexpected(DialogRefusal{400, "未收到文件。"});
  if (d->request.kind != platform::DialogKind::kOpenFiles && files.size() > 1) {
    return std::unexpected(DialogRefusal{400, "只能选择一个文件。"});
  }
  if (files.size() > options_.max_files) return std::unexpected(too_many_files(options_.max_files));
  std::uint64_t total = 0;
  for (const auto& f : files) {
    if (f.size > options_.max_file_bytes) return std::unexpected(DialogRefusal{413, "文件超过 4 GiB，无法上传。"});
    total += f.size;  // at most 1000 × 4 GiB: no overflow
  }
  // An earlier announcement's files are about to go: their bytes are free.
  std::uint64_t replaced = 0;
  for (const auto& st : d->staged) {
    std::error_code ec;
    const auto on_disk = fs::file_size(st.path, ec);
    if (!ec) replaced += on_disk;
  }
  // Only the additional need counts: 10 bytes announced over 4 on disk ask for 6. With 3 over 4
  // the difference would wrap around as an unsigned number, so it is set to 0.
  if (auto refused = space_refusal(total > replaced ? total - replaced : 0)) return std::unexpected(*refused);
  // A new announcement (the page retries) replaces the earlier one.
  for (const auto& st : d->staged) {
    std::error_code ec;
    // The old files go before the new ones are made, so a retry gets the plain names back instead
    // of "a (2).txt".
    fs::remove(st.path, ec);
  }
  d->staged.clear();
  // Writers of the replaced announcement may still be running. Their generation no longer matches,
  // so their claims and progress do not reach the new list.
  d->generation += 1;
  d->last_activity = now();
  if (d->folder.empty()) {
    auto folder = core::make_private_temp_dir(data_root_ / "tmp", kFolderPrefix);
    if (!folder) return std::unexpected(io_refusal(folder.error().value()));
    d->folder = *folder;
  }
  for (const auto& f : files) {
    auto made = create_upload_file(d->folder, f.name);
    if (!made) {
      // If one file cannot be created, those made before it are removed, and the dialog is left
      // with nothing staged and ready for another announcement.
      for (const auto& st : d->staged) {
        std::error_code ec;
        fs::remove(st.path, ec);
      }
      d->staged.clear();
      return std::unexpected(made.error());
    }
    ::close(made->first);
    Dialog::Staged st;
    st.path = made->second;
    st.size = f.size;
    st.hash = std::make_shared<PrefixHash>(st.path);
    d->staged.push_back(std::move(st));
  }
  return d->generation;
}

// One writer covers the bytes from `from` up to, but not including, `end`. `at` moves only when
// the buffer is flushed, so the next byte expected is at + buffer.size(), which does not pass
// `end`.
struct ServedDialogs::RangeWriter::State {
  ServedDialogs* owner = nullptr;
  std::shared_ptr<Dialog> dialog;
  std::uint64_t generation = 0;
  std::size_t file = 0;
  int fd = -1;
  std::uint64_t from = 0;
  std::uint64_t at = 0;  // where the buffer goes
  std::uint64_t end = 0;
  std::string buffer;
  bool finished = false;
};

ServedDialogs::RangeWriter::RangeWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}

ServedDialogs::RangeWriter::~RangeWriter() {
  if (s_->fd >= 0) ::close(s_->fd);
  std::lock_guard lock(s_->owner->mu_);
  auto& d = *s_->dialog;
  // Matches the increment in begin_range. While the count is above zero, abandoned_locked does not
  // give the dialog up.
  d.writers -= 1;
  d.last_activity = s_->owner->now();
  // An unfinished range gives its bytes back for another try.
  if (!s_->finished && d.generation == s_->generation && s_->file < d.staged.size()) {
    auto& st = d.staged[s_->file];
    // Claims do not overlap, so the exact pair of start and end finds this writer's own.
    const auto it = std::find(st.claims.begin(), st.claims.end(), std::pair{s_->from, s_->end});
    if (it != st.claims.end()) st.claims.erase(it);
    std::erase_if(st.writing, [&](const auto& w) { return w.first == s_->from; });
    // The next try writes these bytes again, perhaps from a changed file, so a hash that has gone
    // past the range's start must not keep them.
    st.hash->rewind(s_->from);
  }
}

std::expected<void, DialogRefusal> ServedDialogs::RangeWriter::flush() {
  if (s_->buffer.empty()) return {};
  int err = 0;
  if (!write_all_at(s_->fd, s_->buffer.data(), s_->buffer.size(), s_->at, err)) {
    return std::unexpected(io_refusal(err));
  }
  s_->at += s_->buffer.size();
  s_->buffer.clear();
  // Written bytes can be hashed now: a range writes each of its bytes once.
  std::shared_ptr<PrefixHash> hash;
  std::uint64_t prefix = 0;
  {
    // The disk write above ran without the lock, so several ranges can write in parallel; mu_
    // covers just the bookkeeping.
    std::lock_guard lock(s_->owner->mu_);
    auto& d = *s_->dialog;
    // The announcement was replaced while this range was being written. There is nothing left to
    // record, and finish reports the conflict.
    if (d.generation != s_->generation || s_->file >= d.staged.size()) return {};
    auto& st = d.staged[s_->file];
    // A range has one progress entry, known by its start: the first flush adds it and later ones
    // move its end forward.
    const auto it = std::find_if(st.writing.begin(), st.writing.end(), [&](const auto& w) { return w.first == s_->from; });
    if (it == st.writing.end()) {
      st.writing.emplace_back(s_->from, s_->at);
    } else {
      it->second = s_->at;
    }
    prefix = written_prefix(st.ranges, st.writing);
    hash = st.hash;
  }
  // The hash follows the gapless prefix while the upload runs. The job holds its own reference, as
  // the staged list may be cleared before it starts.
  if (hash->reached(prefix)) s_->owner->hashing_.post([hash] { hash->run(); });
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::RangeWriter::write(const char* data, std::size_t size) {
  // Buffered bytes count too. With `at` 4, 3 bytes buffered and `end` 10, a chunk of 4 would reach
  // 11 and is refused before it can run into the next range.
  if (s_->at + s_->buffer.size() + size > s_->end) {
    return std::unexpected(DialogRefusal{413, "上传的内容超出了文件的大小。"});
  }
  s_->buffer.append(data, size);
  if (s_->buffer.size() >= kWriteBuffer) return flush();
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::RangeWriter::finish() {
  if (auto f = flush(); !f) return f;
  ::close(s_->fd);
  s_->fd = -1;
  // Fewer bytes came than were claimed. `finished` stays false, so the destructor frees the whole
  // range for another try.
  if (s_->at != s_->end) return std::unexpected(DialogRefusal{400, "上传未完成。"});
  std::shared_ptr<PrefixHash> hash;
  std::uint64_t prefix = 0;
  {
    std::lock_guard lock(s_->owner->mu_);
    auto& d = *s_->dialog;
    if (d.phase != Dialog::Phase::kWaiting || d.generation != s_->generation || s_->file >= d.staged.size()) {
      return std::unexpected(DialogRefusal{409, "该文件选择已结束。"});
    }
    auto& st = d.staged[s_->file];
    const auto it = std::find(st.claims.begin(), st.claims.end(), std::pair{s_->from, s_->end});
    // The claim is dropped and the arrived range added under one lock, so no other request sees
    // these bytes as free in between.
    if (it != st.claims.end()) st.claims.erase(it);
    std::erase_if(st.writing, [&](const auto& w) { return w.first == s_->from; });
    // An empty file may be sent as a range of length 0. It covers nothing and is not recorded.
    if (s_->end > s_->from) st.ranges.emplace_back(s_->from, s_->end);
    s_->finished = true;
    hash = st.hash;
    prefix = written_prefix(st.ranges, st.writing);
  }
  if (hash->reached(prefix)) s_->owner->hashing_.post([hash] { hash->run(); });
  return {};
}

std::expected<std::unique_ptr<ServedDialogs::RangeWriter>, DialogRefusal> ServedDialogs::begin_range(
    std::string_view dialog_id, std::uint64_t generation, std::size_t file, std::uint64_t offset,
    std::uint64_t length) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting || closed_ || d->generation != generation) {
    return std::unexpected(DialogRefusal{404, "该文件选择已结束。"});
  }
  if (file >= d->staged.size()) return std::unexpected(DialogRefusal{400, "没有这个文件。"});
  auto& staged = d->staged[file];
  // Written as a subtraction because offset + length could overflow. With size 10 and offset 8, a
  // length of 3 exceeds the 2 bytes left; the first test keeps the difference from going below
  // zero.
  if (offset > staged.size || length > staged.size - offset) {
    return std::unexpected(DialogRefusal{413, "上传的内容超出了文件的大小。"});
  }
  const std::uint64_t end = offset + length;
  // Arrived bytes are refused as well as claimed ones, so that no byte already hashed is written a
  // second time.
  if (overlaps(staged.ranges, offset, end) || overlaps(staged.claims, offset, end)) {
    return std::unexpected(DialogRefusal{409, "这部分文件已经上传或正在上传。"});
  }
  // The file was created by stage_files, so there is no O_CREAT here. The open comes before the
  // claim, which leaves nothing to undo if it fails.
  const int fd = ::open(staged.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_refusal(errno));
  staged.claims.emplace_back(offset, end);
  d->writers += 1;
  d->last_activity = now();
  auto state = std::make_unique<RangeWriter::State>();
  state->owner = this;
  state->dialog = d;
  state->generation = generation;
  state->file = file;
  state->fd = fd;
  state->from = offset;
  state->at = offset;
  state->end = end;
  return std::unique_ptr<RangeWriter>(new RangeWriter(std::move(state)));
}

std::expected<void, DialogRefusal> ServedDialogs::commit_staged(std::string_view dialog_id, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting || closed_ || d->generation != generation) {
    return std::unexpected(DialogRefusal{404, "该文件选择已结束。"});
  }
  if (d->staged.empty()) return std::unexpected(DialogRefusal{400, "未收到文件。"});
  std::vector<fs::path> files;
  for (const auto& st : d->staged) {
    // Only arrived ranges count, not those still being written. A file of 10 bytes with [0,4) and
    // [5,10) is covered up to 4 and refused; an empty file passes without any range.
    if (covered_prefix(st.ranges) < st.size) return std::unexpected(DialogRefusal{400, "文件未完整上传。"});
    files.push_back(st.path);
  }
  // A second loop, so that nothing is registered when a later file turns out to be incomplete.
  for (auto& st : d->staged) {
    // If the hash cannot be had, the file is still handed over, just without a registered one.
    if (auto sha = st.hash->finish(st.size)) core::register_staged_file(st.path, *sha);
  }
  d->files = std::move(files);
  // The paths now live in d->files; an emptied list also makes writers that are still around skip
  // their bookkeeping.
  d->staged.clear();
  d->phase = Dialog::Phase::kAnswered;
  cv_.notify_all();
  return {};
}

std::expected<void, DialogRefusal> ServedDialogs::answer_folder(std::string_view dialog_id, std::string_view path) {
  const std::string text(text::trim(path));
  std::error_code ec;
  // A relative path would depend on the process's working directory, so it is refused. The disk is
  // asked before the lock is taken, since a slow drive would otherwise block all dialogs.
  if (text.empty() || !fs::path(text).is_absolute() || !fs::is_directory(text, ec)) {
    return std::unexpected(DialogRefusal{400, "文件夹不存在：" + text::to_valid_utf8(text)});
  }
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting || d->request.kind != platform::DialogKind::kPickFolder) {
    return std::unexpected(DialogRefusal{404, "该文件选择已结束。"});
  }
  d->files = {fs::path(text)};
  d->phase = Dialog::Phase::kAnswered;
  cv_.notify_all();
  return {};
}

bool ServedDialogs::cancel(std::string_view dialog_id) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  // A dialog already answered or cancelled gives false, so a late cancel cannot take back files
  // that were handed over.
  if (!d || d->phase != Dialog::Phase::kWaiting) return false;
  // Only the phase changes here; the waiting run() wakes, removes the entry and tells the pages.
  d->phase = Dialog::Phase::kCancelled;
  cv_.notify_all();
  return true;
}

bool ServedDialogs::page_left(std::string_view dialog_id, std::string_view page) {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kWaiting) return false;
  if (auto it = page.empty() ? pages_.end() : pages_.find(page); it != pages_.end()) {
    // The page's own view goes first, or shown_locked would find the page that is just leaving.
    if (auto s = it->second.shown.find(dialog_id); s != it->second.shown.end()) it->second.shown.erase(s);
  }
  if (shown_locked(*d)) return false;
  // Unlike in unshown_locked, an upload under way does not hold this back; its commit then finds
  // the dialog no longer waiting and is refused.
  d->phase = Dialog::Phase::kCancelled;
  cv_.notify_all();
  return true;
}

std::optional<ServedDialogs::Download> ServedDialogs::download(std::string_view dialog_id) const {
  std::lock_guard lock(mu_);
  auto d = find(dialog_id);
  if (!d || d->phase != Dialog::Phase::kDownload) return std::nullopt;
  // Path and name are returned as copies, so the caller can open the file without holding mu_.
  return Download{d->files.front(), d->download_name};
}

void ServedDialogs::download_done(std::string_view dialog_id, bool complete) {
  if (!complete) return;
  std::lock_guard lock(mu_);
  // The file is deleted after one complete transfer. The phase check makes a second report for the
  // same id harmless.
  if (auto d = find(dialog_id); d && d->phase == Dialog::Phase::kDownload) remove_locked(d->id);
}

std::string ServedDialogs::pending_json() const {
  OJson dialogs = OJson::array();
  OJson downloads = OJson::array();
  std::lock_guard lock(mu_);
  // Lets a page that missed the pushed messages catch up. Answered, lent and saving entries are
  // left out, as the page can do nothing with them.
  for (const auto& [id, d] : dialogs_) {
    if (d->phase == Dialog::Phase::kWaiting) {
      OJson filters = OJson::array();
      if (d->request.filter) {
        filters.push_back({{"name", d->request.filter->name}, {"extensions", d->request.filter->extensions}});
      }
      dialogs.push_back({{"id", id},
                         {"kind", kind_text(d->request.kind)},
                         {"title", d->request.title},
                         {"filters", filters},
                         {"multiple", d->request.kind == platform::DialogKind::kOpenFiles},
                         {"page", d->page}});
    } else if (d->phase == Dialog::Phase::kDownload) {
      downloads.push_back({{"id", id}, {"name", d->download_name}});
    }
  }
  OJson out = {{"dialogs", dialogs}, {"downloads", downloads}};
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void ServedDialogs::shutdown() {
  std::lock_guard lock(mu_);
  // Set under the lock, this ends the waiting run() calls and makes later dialogs and uploads
  // refuse.
  closed_ = true;
  for (const auto& [id, d] : dialogs_) {
    if (!d->folder.empty()) {
      std::error_code ec;
      fs::remove_all(d->folder, ec);
    }
  }
  // Callers still inside run() or a writer hold their own reference to the entry, so clearing the
  // map does not pull it from under them. A second call, such as the destructor's, finds nothing
  // left to do.
  dialogs_.clear();
  users_.clear();
  cv_.notify_all();
}

}  // namespace velto::shell
