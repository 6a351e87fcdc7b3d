#pragma once
// A multipart/form-data body parsed as it arrives: part heads are capped,
// part data goes straight to the caller, and the boundary is found with
// memmem over whole buffers, never byte by byte.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto::shell {

// The boundary parameter of a multipart/form-data Content-Type.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class MultipartParser {
 public:
  struct Part {
    std::string name;
    std::optional<std::string> filename;  // present for file fields
  };
  // Either returns false to stop the parse.
  using OnPart = std::function<bool(const Part&)>;
  using OnData = std::function<bool(const char* data, std::size_t size)>;

  MultipartParser(std::string_view boundary, OnPart on_part, OnData on_data);

  // False once the body is malformed or a callback stopped it.
  bool feed(const char* data, std::size_t size);
  // True when the closing delimiter has been seen.
  bool complete() const { return state_ == State::kEnd; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kData, kEnd, kFailed };
  bool fail();
  bool parse_part_head(std::string_view head);

  const std::string delimiter_;  // "\r\n--" + boundary
  OnPart on_part_;
  OnData on_data_;
  State state_ = State::kPreamble;
  std::string buf_;
};

}  // namespace velto::shell
