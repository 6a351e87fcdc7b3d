/*
 * Text bound for the log goes through three scans in turn, for header and query forms, for quoted
 * JSON members and for key-like words, each building a new string. The result is flattened to one
 * line, stamped and appended under a process-wide mutex. The descriptor stays open in one shared
 * record, and before a write the file now under the log's name is compared with the one that was
 * opened, so a rotated or replaced file leads to a reopen. Two further maskers, one for exact
 * values given by the caller and one for URLs, return their text and are not called by the append
 * path.
 */
#include "core/desktop_log.h"

#include "core/text.h"
#include "core/time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

namespace velto::core {

namespace fs = std::filesystem;

namespace {

// Held for a whole append: the shared OpenLog, the size check, the rename and the write must not
// interleave between threads.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// pos must not exceed s.size(), because the subtraction is unsigned and would wrap. Only s is
// folded, so lower_word has to be lower case already.
bool starts_with_ci(std::string_view s, std::size_t pos, std::string_view lower_word) {
  if (s.size() - pos < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (lower(s[pos + i]) != lower_word[i]) return false;
  }
  return true;
}

// Header forms whose whole value is a secret: "name:" then optional blanks.
constexpr std::array<std::string_view, 4> kSecretHeaders = {
    "authorization: token ", "authorization: basic ", "x-velto-local-token:", "x-velto-stt-app-key:"};

std::string pass_bearer_and_query(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Every form below begins with b, a or x: other characters pass as they are.
    const char first = lower(s[i]);
    if (first != 'b' && first != 'a' && first != 'x') {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    // This also serves "authorization: bearer x", which kSecretHeaders does not list: its letters
    // pass one at a time until the b gets here, giving "authorization: Bearer [REDACTED]".
    if (starts_with_ci(s, i, "bearer ")) {
      out += "Bearer [REDACTED]";
      i += 7;
      while (i < s.size() && is_ascii_ws(s[i])) ++i;
      while (i < s.size() && !is_ascii_ws(s[i])) ++i;
      continue;
    }
    // The value ends at a blank or at &, so later parameters stay readable: "api_key=abc&n=1"
    // becomes "api_key=[REDACTED]&n=1".
    if (starts_with_ci(s, i, "api_key=")) {
      out += "api_key=[REDACTED]";
      i += 8;
      while (i < s.size() && !is_ascii_ws(s[i]) && s[i] != '&') ++i;
      continue;
    }
    bool header_hit = false;
    for (auto h : kSecretHeaders) {
      if (starts_with_ci(s, i, h)) {
        out.append(s.substr(i, h.size()));
        i += h.size();
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        while (i < s.size() && !is_ascii_ws(s[i])) ++i;
        // Forms ending in a blank have already copied it with the prefix; those ending in a colon
        // get one here, so a single blank stands before the mark either way.
        out += h.back() == ' ' ? "[REDACTED]" : " [REDACTED]";
        header_hit = true;
        break;
      }
    }
    if (header_hit) continue;
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

// The key is searched with its quotes, so "token" is not found inside "access_token", and case
// counts. Only a string value is replaced, and the blanks before it shrink to one:
// {"token":"a\"b","n":1} becomes {"token": "[REDACTED]","n":1}.
std::string pass_json_member(std::string_view s, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\"";
  std::string out;
  std::size_t copied = 0;      // everything before this is already in out
  std::size_t search = 0;      // where the next key search starts
  std::size_t colon = std::string_view::npos;
  bool no_colon_after = false;
  while (true) {
    const std::size_t k = s.find(key, search);
    if (k == std::string_view::npos) break;
    search = k + key.size();
    if (no_colon_after) continue;
    // A colon found earlier is reused while it lies past the key, and a failed search is
    // remembered in no_colon_after. Many keys with few colons therefore do not cause a scan to the
    // end of the text for each key.
    if (colon == std::string_view::npos || colon < k) {
      colon = s.find(':', k);
      if (colon == std::string_view::npos) {
        no_colon_after = true;
        continue;
      }
    }
    const std::string_view rest = text::trim_start(s.substr(colon + 1));
    if (rest.empty() || rest.front() != '"') continue;
    const std::size_t open = s.size() - rest.size();
    // The value ends at the first quote not escaped by a backslash, so a
    // secret holding \" is masked whole.
    std::size_t close = std::string_view::npos;
    bool escaped = false;
    for (std::size_t i = open + 1; i < s.size(); ++i) {
      if (s[i] == '\\') {
        escaped = !escaped;
      } else if (s[i] == '"' && !escaped) {
        close = i;
        break;
      } else {
        escaped = false;
      }
    }
    if (close == std::string_view::npos) continue;
    out.append(s.substr(copied, colon + 1 - copied));
    out += " \"[REDACTED]\"";
    copied = close + 1;
    // Resuming past the masked value keeps copied at or before the next key and its colon;
    // otherwise the length colon + 1 - copied could wrap.
    search = std::max(search, copied);
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string pass_key_like(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (lower(s[i]) == 's' && i + 1 < s.size() && lower(s[i + 1]) == 'k') {
      std::size_t j = i + 2;
      while (j < s.size() && is_token_char(s[j])) ++j;
      // The length includes the "sk" itself: "sk-abc" has 6 characters and is copied unchanged,
      // "sk-abcde" has 8 and is masked.
      if (j - i >= 8) {
        out += "[REDACTED]";
      } else {
        out.append(s.substr(i, j - i));
      }
      i = j;
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

constexpr std::array<std::string_view, 11> kSecretMembers = {
    "api_key", "apiKey", "secret", "secret_key", "access_token", "authorization", "Authorization",
    // Not in the original list, but they carry secrets just the same.
    "apiSecret", "api_secret", "token", "password"};

// The log file kept open between lines (guarded by log_mutex).
struct OpenLog {
  std::string root;  // the data root the names below belong to
  fs::path dir;
  fs::path file;
  std::string path;
  int fd = -1;
  // Device and inode of the file behind fd, recorded when it was opened; they mean nothing while
  // fd is -1.
  dev_t dev = 0;
  ino_t ino = 0;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

OpenLog& open_log() {
  static OpenLog log;
  return log;
}

// Continues after a short write and retries when a signal interrupts; on another error the rest of
// the data is dropped without a report.
void write_all(int fd, std::string_view data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string redact_log_text(std::string_view text) {
  std::string s = pass_bearer_and_query(text);
  // A member is only found by its quoted name: text without a quote has none.
  if (s.find('"') != std::string::npos) {
    for (auto name : kSecretMembers) s = pass_json_member(s, name);
  }
  return pass_key_like(s);
}

std::string redact_log_excerpt(std::string_view text) {
  return redact_log_text(text::take_chars(text, 500));
}

namespace {

constexpr std::size_t kMinMaskedSecret = 8;

// The views must not point into text, which is edited in place. Order matters for overlapping
// values: with "abcdefgh" and "abcdefghij", taking the shorter first would leave "[REDACTED]ij".
std::string mask_values(std::string text, std::vector<std::string_view> values) {
  // This also removes empty values, which find would match at every position, so the loop below
  // would keep inserting masks without end.
  std::erase_if(values, [](std::string_view v) { return v.size() < kMinMaskedSecret; });
  // The longer value first: one that contains another is masked whole.
  std::sort(values.begin(), values.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  constexpr std::string_view kMask = "[REDACTED]";
  for (const std::string_view v : values) {
    // The search goes on behind the inserted mask, so a value such as "REDACTED" is not found
    // again inside its own replacement, which would never finish.
    for (std::size_t at = text.find(v); at != std::string::npos; at = text.find(v, at + kMask.size())) {
      text.replace(at, v.size(), kMask);
    }
  }
  return text;
}

}  // namespace

std::string mask_request_secrets(std::string text, std::span<const std::string> secrets) {
  return mask_values(std::move(text), {secrets.begin(), secrets.end()});
}

std::string mask_request_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
  return mask_values(std::move(text), std::vector<std::string_view>(secrets));
}

namespace {

void append_log_lines(const fs::path& app_data_root, std::span<const std::string_view> messages) {
  try {
    std::lock_guard lock(log_mutex());
    const std::string stamp = std::to_string(now_ms());
    std::string line;
    for (const std::string_view message : messages) {
      line += stamp;
      line.push_back('\t');
      // Redaction comes before flattening, so its scans still see the original line breaks, which
      // end an unquoted value.
      line += text::flatten_line_breaks(redact_log_text(message));
      line.push_back('\n');
    }
    // The file stays open between lines; a look-up by name each time still
    // notices rotation, removal or replacement by anyone, and then the
    // file under the name is opened afresh.
    OpenLog& open = open_log();
    // The paths are rebuilt only when the root changes. The empty-file test covers the first call,
    // when an empty root would otherwise compare equal to the unset one.
    if (open.root != app_data_root.native() || open.file.empty()) {
      open.root = app_data_root.native();
      open.dir = app_data_root / "logs";
      open.file = open.dir / "desktop.log";
    }
    const fs::path& dir = open.dir;
    const fs::path& file = open.file;
    struct stat named {};
    bool exists = ::stat(file.c_str(), &named) == 0;
    // The size is checked before the write, so the file can pass the limit by one batch and is
    // moved away at the next append. The rename replaces an earlier desktop.log.1, so one old file
    // is kept. If it fails, the same file is simply opened again and appended to.
    if (exists && static_cast<std::uintmax_t>(named.st_size) > kDesktopLogRotateBytes) {
      open.close();
      std::error_code ec;
      fs::rename(file, dir / "desktop.log.1", ec);
      exists = false;
    }
    // The path is compared as well as the identity, so a changed data root also closes the old
    // descriptor.
    const bool same_file =
        exists && open.path == file.native() && named.st_dev == open.dev && named.st_ino == open.ino;
    if (open.fd >= 0 && !same_file) open.close();
    if (open.fd < 0) {
      constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
      int fd = ::open(file.c_str(), kFlags, 0644);
      // Directories are created only after an open has failed for want of one, so the usual reopen
      // does without that work.
      if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return;
        fd = ::open(file.c_str(), kFlags, 0644);
      }
      if (fd < 0) return;
      struct stat opened {};
      // Asking the descriptor rather than the name gives the identity of the file really opened,
      // even if the name was given to another file meanwhile. The record is filled only after this
      // succeeds, so a failure leaves fd at -1 and the next append tries again.
      if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return;
      }
      open.fd = fd;
      open.path = file.native();
      open.dev = opened.st_dev;
      open.ino = opened.st_ino;
    }
    write_all(open.fd, line);
  } catch (...) {
    // Logging never fails its caller.
  }
}

}  // namespace

void append_desktop_log(const fs::path& app_data_root, std::string_view message) {
  append_log_lines(app_data_root, std::span<const std::string_view>(&message, 1));
}

void append_desktop_log(const fs::path& app_data_root, std::initializer_list<std::string_view> messages) {
  append_log_lines(app_data_root, std::span<const std::string_view>(messages.begin(), messages.size()));
}

void ui_desktop_log(const fs::path& app_data_root, std::string_view level, std::string_view message) {
  // Only the exact spellings "WARN" and "ERROR" are taken over; other levels are logged as INFO,
  // so the caller's level text never reaches the line itself.
  std::string_view lv = "INFO";
  if (level == "WARN") lv = "WARN";
  if (level == "ERROR") lv = "ERROR";
  std::string line(lv);
  line += " ui ";
  line += text::flatten_line_breaks(message);
  append_desktop_log(app_data_root, line);
}

std::string mask_url_for_log(std::string_view url) {
  std::string out;
  std::size_t scheme_end = url.find("://");
  std::size_t host_start = 0;
  if (scheme_end != std::string_view::npos) {
    host_start = scheme_end + 3;
    out.append(url.substr(0, host_start));
    const std::size_t auth_end = url.find_first_of("/?#", host_start);
    const std::string_view authority =
        url.substr(host_start, auth_end == std::string_view::npos ? url.npos : auth_end - host_start);
    // The last @ separates userinfo from host, so a password containing one is covered in full:
    // "u:p@q@h" becomes "***@h".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      out += "***@";
      out.append(authority.substr(at + 1));
    } else {
      out.append(authority);
    }
    host_start = auth_end == std::string_view::npos ? url.size() : auth_end;
  }
  const std::size_t q = url.find('?', host_start);
  if (q == std::string_view::npos) {
    out.append(url.substr(host_start));
    return out;
  }
  out.append(url.substr(host_start, q + 1 - host_start));
  const std::size_t hash = url.find('#', q);
  const std::string_view query = url.substr(q + 1, hash == url.npos ? url.npos : hash - q - 1);
  std::size_t p = 0;
  bool first = true;
  // p may equal the size: after a trailing & this yields one last empty pair, so "a=1&" keeps its
  // & and becomes "a=***&". The loop ends through the break once no & is left.
  while (p <= query.size()) {
    const std::size_t amp = query.find('&', p);
    const std::string_view pair = query.substr(p, amp == query.npos ? query.npos : amp - p);
    if (!first) out.push_back('&');
    first = false;
    // Splitting at the first = masks everything after it: "a=b=c&flag" becomes "a=***&flag", where
    // a name without = is kept as it is.
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out.append(pair);
    } else {
      out.append(pair.substr(0, eq + 1));
      out += "***";
    }
    if (amp == query.npos) break;
    p = amp + 1;
  }
  if (hash != url.npos) out.append(url.substr(hash));
  return out;
}

}  // namespace velto::core
