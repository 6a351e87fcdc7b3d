#include "shell/asset_handler.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <fmt/format.h>

namespace velto::shell {

namespace fs = std::filesystem;

namespace {

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeRequest parse_byte_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return std::monostate{};
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return std::monostate{};
  }
  std::string_view spec = trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return std::monostate{};  // several ranges: send it whole
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::monostate{};
  const std::string_view a = trim(spec.substr(0, dash));
  const std::string_view b = trim(spec.substr(dash + 1));
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (a.empty()) {  // suffix: the last N bytes
    std::uint64_t n = 0;
    if (!parse_u64(b, n)) return std::monostate{};
    if (n == 0 || size == 0) return RangeUnsatisfiable{};
    n = std::min(n, size);
    return ByteRange{size - n, size - 1};
  }
  if (!parse_u64(a, first)) return std::monostate{};
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_u64(b, last) || last < first) return std::monostate{};
    last = std::min(last, size == 0 ? 0 : size - 1);
  }
  if (first >= size) return RangeUnsatisfiable{};
  return ByteRange{first, last};
}

std::string_view media_type_for(const fs::path& p) {
  const std::string ext = text::ascii_lower(p.extension().string());
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".webm", "audio/webm"},
      {".wma", "audio/x-ms-wma"},
      {".amr", "audio/amr"},
      {".mp4", "video/mp4"},
      {".mov", "video/quicktime"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".dat", "application/octet-stream"},
  }};
  for (const auto& [e, t] : kTypes) {
    if (e == ext) return t;
  }
  return "application/octet-stream";
}

void AssetHandler::set_data_root(const fs::path& root) {
  std::lock_guard lock(mu_);
  root_ = core::canonical_path(root).value_or(fs::absolute(root).lexically_normal());
}

std::optional<fs::path> AssetHandler::data_root() const {
  std::lock_guard lock(mu_);
  return root_;
}

std::variant<fs::path, int> AssetHandler::resolve(std::string_view path) const {
  const auto root = data_root();
  if (!root) return 403;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return 403;
  const fs::path requested{std::string(path)};
  for (const auto& part : requested) {
    if (part == "..") return 403;
  }
  std::error_code ec;
  fs::path canon = fs::canonical(requested, ec);
  const bool missing = static_cast<bool>(ec);
  if (missing) {
    // Judge a missing file by where it would be, so a refusal does not tell
    // whether something exists in a closed folder.
    canon = fs::weakly_canonical(requested, ec);
    if (ec) return 403;
  }

  // The private parts of the data root stay closed whatever the scope admits.
  if (canon.filename().string().starts_with("velto.sqlite3")) return 403;
  for (const char* closed : {"secrets", "logs", "prefs"}) {
    if (core::path_is_within(canon, *root / closed)) return 403;
  }

  // The page reads recordings and their peaks: the projects folder, and
  // what the scope admits (the media folder's projects, stored recordings).
  bool allowed = false;
  if (auto dir = core::canonical_path(*root / "projects"); dir && core::path_is_within(canon, *dir)) allowed = true;
  if (!allowed) {
    for (const auto& dir : scope_.directories()) {
      // A folder admitted before it existed counts once it is a real folder
      // there, not a link that leads elsewhere.
      if (auto c = core::canonical_path(dir); c && *c == dir.lexically_normal() && core::path_is_within(canon, *c)) {
        allowed = true;
        break;
      }
    }
  }
  if (!allowed) allowed = scope_.has_file(canon);
  if (!allowed) return 403;
  if (missing) return 404;
  if (!fs::is_regular_file(canon, ec)) return 403;
  return canon;
}

// A second name of a file is how a private file (the database, a key)
// could be reached through an open folder: only files with one link are
// served, wherever they are.
bool AssetHandler::refused_hard_link(const struct stat& st) { return st.st_nlink != 1; }

PageResponse AssetHandler::serve(std::string_view path, const HeaderMap& request_headers,
                                 std::uint64_t max_range_bytes) const {
  auto resolved = resolve(path);
  if (auto* status = std::get_if<int>(&resolved)) {
    return text_response(*status, *status == 404 ? "Not Found" : "Forbidden");
  }
  const fs::path& file = std::get<fs::path>(resolved);
  // O_NOFOLLOW: the checked path was canonical; a symlink swapped in since
  // then is not followed.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text_response(403, "Forbidden");
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return text_response(403, "Forbidden");
  if (refused_hard_link(st)) return text_response(403, "Forbidden");
  const auto size = static_cast<std::uint64_t>(st.st_size);

  PageResponse r;
  r.content_type = std::string(media_type_for(file));
  r.headers["Accept-Ranges"] = "bytes";
  r.headers["Cache-Control"] = "no-cache";
  r.headers["X-Content-Type-Options"] = "nosniff";

  RangeRequest range;
  if (auto it = request_headers.find("Range"); it != request_headers.end()) range = parse_byte_range(it->second, size);
  if (std::holds_alternative<RangeUnsatisfiable>(range)) {
    PageResponse e = text_response(416, "Range Not Satisfiable");
    e.headers["Content-Range"] = fmt::format("bytes */{}", size);
    return e;
  }
  if (const auto* br = std::get_if<ByteRange>(&range)) {
    std::uint64_t last = br->last;
    if (max_range_bytes > 0 && last - br->first + 1 > max_range_bytes) last = br->first + max_range_bytes - 1;
    r.status = 206;
    r.headers["Content-Range"] = fmt::format("bytes {}-{}/{}", br->first, last, size);
    r.file = FileBody{handle, br->first, last - br->first + 1};
    return r;
  }
  r.status = 200;
  r.file = FileBody{handle, 0, size};
  return r;
}

}  // namespace velto::shell
