/*
 * Splits a path text by Windows rules without touching the file system, then judges the parts.
 */
#include "asr/windows_path.h"

namespace velto::asr {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// The components are views into the caller's text, which must outlive the result.
WindowsPathParts read_windows_path(std::string_view path) {
  WindowsPathParts out;
  // Must precede the single-separator test, which would match too and lose the prefix.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    out.prefix = true;  // \\server\share, \\?\..., \\.\device
    out.root = true;
  } else if (!path.empty() && is_separator(path[0])) {
    out.root = true;
  } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    out.prefix = true;
    out.root = path.size() > 2 && is_separator(path[2]);
    // Otherwise "C:a\b" would yield "C:a" as its first name instead of "a".
    path.remove_prefix(2);
  }
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) out.components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_plain_relative_path(const WindowsPathParts& parts) {
  if (parts.prefix || parts.root) return false;
  for (const auto c : parts.components) {
    // Refused at any position, so "a/../b" fails too.
    if (c == "..") return false;
  }
  return true;
}

}  // namespace velto::asr
