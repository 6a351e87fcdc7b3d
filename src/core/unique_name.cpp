/*
 * Finds a file name that the files table does not hold yet by probing candidates one at a time.
 * unique_file_name trims the wish and asks sql_exists about it; only on a conflict does it split
 * the name with split_name_extension and count upwards. A database error ends the search and comes
 * back as text.
 */
#include "core/unique_name.h"

#include "core/text.h"

#include <fmt/format.h>

namespace velto::core {

std::pair<std::string, std::string> split_name_extension(std::string_view name) {
  const std::size_t sep = name.find_last_of("/\\");
  // The dot is looked for in the last path component only, while the stem keeps the directory:
  // "a.b/c" has no extension, "a/b.txt" gives "a/b" and ".txt". A name such as ".profile" stays
  // whole.
  const std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  const std::string_view ext = last.substr(dot + 1);
  if (ext.size() + 1 < name.size() && !name.starts_with('.')) {
    const std::size_t cut = name.size() - ext.size() - 1;
    return {std::string(name.substr(0, cut)), "." + std::string(ext)};
  }
  return {std::string(name), ""};
}

std::expected<bool, std::string> sql_exists(db::Connection& c, const std::string& sql,
                                            const std::vector<std::string>& params) {
  try {
    auto st = c.cached(sql);
    st.bind_texts(params);
    return st.step();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> unique_file_name(db::Connection& c, std::string_view desired,
                                                         const std::optional<std::string>& exclude_id) {
  const std::string name(text::trim(desired));
  if (name.empty()) return std::unexpected(std::string("文件名不能为空。"));
  static const std::string kPlain = "SELECT 1 FROM files WHERE name = ?1";
  static const std::string kExcluding = "SELECT 1 FROM files WHERE name = ?1 AND id != ?2";
  auto taken = [&](const std::string& candidate) {
    return exclude_id ? sql_exists(c, kExcluding, {candidate, *exclude_id})
                      : sql_exists(c, kPlain, {candidate});
  };
  auto first = taken(name);
  if (!first) return std::unexpected(first.error());
  if (!*first) return name;
  const auto [stem, ext] = split_name_extension(name);
  // Numbering starts at 2 because the plain name counts as the first: with "a.txt" taken, "a
  // (2).txt" is tried next.
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, ext);
    auto t = taken(candidate);
    if (!t) return std::unexpected(t.error());
    if (!*t) return candidate;
  }
  return std::unexpected(std::string("无法生成不冲突的文件名。"));
}

}  // namespace velto::core
