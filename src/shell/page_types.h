#pragma once
// Requests and responses of the page bridge, independent of the transport
// (the web view's custom scheme or the served mode's HTTP server).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::shell {

struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// An open file descriptor, closed with the last owner.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A byte range of an open file, streamed by the transport.
struct FileBody {
  std::shared_ptr<FileHandle> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct PageResponse {
  int status = 200;
  std::string content_type;
  HeaderMap headers;  // besides Content-Type and Content-Length
  std::string body;
  std::optional<FileBody> file;  // streamed instead of `body` when set
  // Runs once the transport has handed the response over (exit, restart).
  std::function<void()> after_sent;

  std::uint64_t content_length() const { return file ? file->length : body.size(); }
};

PageResponse text_response(int status, std::string_view text);
PageResponse json_response(int status, std::string json);

// Reads up to `length` bytes at `offset`; short only at end of file.
std::string read_file_range(const FileBody& body, std::uint64_t offset, std::uint64_t length);

}  // namespace velto::shell
