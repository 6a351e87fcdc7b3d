/*
 * Splits a multipart/form-data body that arrives in arbitrary pieces into part heads and part
 * data. Each feed appends to one buffer and runs a state machine over it: skip to a delimiter, see
 * whether it closes the body, read the part's head, then pass data on until the next delimiter.
 * Whatever cannot be decided yet stays in the buffer for the next feed. The part callback runs
 * before that part's data, which may come in several calls or none. Since a body can stop short
 * without an error, the caller must also ask complete() after the last feed.
 */
#include "shell/multipart.h"

#include <cstring>

namespace velto::shell {

namespace {

constexpr std::size_t kMaxPartHead = 16 * 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool istarts_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parameters of a header value "type; a=b; c="d"" in order; quoted values
// unescaped.
template <typename Fn>
void for_each_param(std::string_view value, Fn&& fn) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim(value.substr(i, eq - i));
    std::string v;
    std::size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    // A quoted value is read to its closing quote before the next ';' is looked for, so name="a;b"
    // stays one value, and a backslash keeps the character after it: "c\"d" yields c"d. Without a
    // closing quote the value runs to the end.
    if (j < value.size() && value[j] == '"') {
      ++j;
      while (j < value.size() && value[j] != '"') {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v += value[j++];
      }
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      v = std::string(trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    fn(key, v);
  }
}

// RFC 8187 ext-value: charset'language'percent-encoded.
std::optional<std::string> decode_ext_value(std::string_view v) {
  const auto q1 = v.find('\'');
  const auto q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos || !istarts_with(v, "utf-8'")) return std::nullopt;
  std::string out;
  for (std::size_t i = q2 + 1; i < v.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands rather than failing the value.
    // "UTF-8'en'a%20b" gives "a b".
    if (v[i] == '%' && i + 2 < v.size() && hex_value(v[i + 1]) >= 0 && hex_value(v[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  if (!istarts_with(trim(content_type), "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary;
  for_each_param(content_type, [&](std::string_view key, const std::string& v) {
    // The length test turns the prefix match into a whole-name match that ignores case. The first
    // boundary wins if the parameter is repeated.
    if (!boundary && key.size() == 8 && istarts_with(key, "boundary")) boundary = v;
  });
  // RFC 2046: 1 to 70 characters.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

MultipartParser::MultipartParser(std::string_view boundary, OnPart on_part, OnData on_data)
    : delimiter_("\r\n--" + std::string(boundary)), on_part_(std::move(on_part)), on_data_(std::move(on_data)) {
  // The first delimiter may open the body without a line break before it.
  buf_ = "\r\n";
}

// Failure is final: later feeds return false at once. Returning false lets callers write `return
// fail()`.
bool MultipartParser::fail() {
  state_ = State::kFailed;
  buf_.clear();
  return false;
}

bool MultipartParser::parse_part_head(std::string_view head) {
  Part part;
  bool disposition = false;
  std::optional<std::string> ext_filename;
  while (!head.empty()) {
    const auto nl = head.find("\r\n");
    const std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 2);
    if (!istarts_with(line, "content-disposition:")) continue;
    // 20 is the length of "content-disposition:", the prefix just matched.
    const std::string_view value = trim(line.substr(20));
    if (!istarts_with(value, "form-data")) return false;
    disposition = true;
    for_each_param(value, [&](std::string_view key, const std::string& v) {
      const std::string k(key);
      if (k.size() == 4 && istarts_with(k, "name")) part.name = v;
      if (k.size() == 8 && istarts_with(k, "filename")) part.filename = v;
      // A value that cannot be decoded leaves this empty, and the plain filename then stands.
      if (k.size() == 9 && istarts_with(k, "filename*")) ext_filename = decode_ext_value(v);
    });
  }
  if (!disposition) return false;
  // Applied after the loop so that filename* beats filename whichever comes first in the header.
  if (ext_filename) part.filename = ext_filename;
  return on_part_(part);
}

bool MultipartParser::feed(const char* data, std::size_t size) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kEnd) return true;  // the epilogue is ignored
  buf_.append(data, size);
  // Bytes are only counted off here and erased once at the end, so a feed with many small parts
  // does not shift the buffer for each one.
  std::size_t pos = 0;  // consumed from buf_
  const auto find_delimiter = [&]() -> std::size_t {
    const void* hit = ::memmem(buf_.data() + pos, buf_.size() - pos, delimiter_.data(), delimiter_.size());
    return hit == nullptr ? std::string::npos : static_cast<const char*>(hit) - buf_.data();
  };
  // Bytes that may still begin a delimiter stay for the next feed.
  const auto safe_end = [&]() {
    // One byte less than a delimiter is the longest piece of one that can sit at the end unseen.
    // With boundary "abc" the delimiter has 7 bytes, so of 100 buffered bytes 94 go out and 6
    // wait.
    const std::size_t keep = delimiter_.size() - 1;
    return buf_.size() > pos + keep ? buf_.size() - keep : pos;
  };
  bool ok = true;
  while (ok && state_ != State::kEnd) {
    if (state_ == State::kPreamble || state_ == State::kData) {
      const std::size_t hit = find_delimiter();
      const std::size_t end = hit == std::string::npos ? safe_end() : hit;
      if (state_ == State::kData && end > pos && !on_data_(buf_.data() + pos, end - pos)) return fail();
      pos = end;
      if (hit == std::string::npos) break;
      pos += delimiter_.size();
      state_ = State::kAfterDelimiter;
    } else if (state_ == State::kAfterDelimiter) {
      // "--" closes the body; otherwise transport padding, then a line break.
      if (buf_.size() - pos < 2) break;
      if (buf_.compare(pos, 2, "--") == 0) {
        state_ = State::kEnd;
        break;
      }
      // `pos` stays on the padding until the line break has arrived, so a feed that ends in
      // between scans it again from its start. That is cheap because more than 64 bytes of padding
      // fail.
      std::size_t i = pos;
      while (i < buf_.size() && (buf_[i] == ' ' || buf_[i] == '\t')) ++i;
      if (i - pos > 64) return fail();
      if (buf_.size() - i < 2) break;
      if (buf_.compare(i, 2, "\r\n") != 0) return fail();
      pos = i + 2;
      state_ = State::kHeaders;
    } else if (state_ == State::kHeaders) {
      const auto end = buf_.find("\r\n\r\n", pos);
      // A part with no header lines at all ends its head at once.
      const bool empty_head = buf_.compare(pos, 2, "\r\n") == 0;
      if (end == std::string::npos && !empty_head) {
        // An unfinished head may wait for more input only up to the cap, which bounds what the
        // buffer keeps between feeds.
        if (buf_.size() - pos > kMaxPartHead) return fail();
        break;
      }
      const std::size_t head_end = empty_head ? pos : end;
      // Needed besides the check above, because an oversized head can arrive complete in a single
      // feed.
      if (head_end - pos > kMaxPartHead) return fail();
      // Also refuses a head without Content-Disposition, so an empty head ends the parse here.
      if (!parse_part_head(std::string_view(buf_).substr(pos, head_end - pos))) return fail();
      pos = head_end + (empty_head ? 2 : 4);
      state_ = State::kData;
    }
  }
  if (state_ == State::kEnd) {
    buf_.clear();
  } else {
    buf_.erase(0, pos);
  }
  return true;
}

}  // namespace velto::shell
