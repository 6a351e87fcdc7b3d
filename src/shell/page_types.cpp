/*
 * Builds small uncached text and JSON responses, compares header names without regard to case,
 * closes owned file descriptors and reads byte ranges from open files.
 */
#include "shell/page_types.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

namespace velto::shell {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    // The unsigned char parameters matter: std::tolower is undefined for negative values other
    // than EOF.
    return std::tolower(x) < std::tolower(y);
  });
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

PageResponse text_response(int status, std::string_view text) {
  PageResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::string(text);
  r.headers["Cache-Control"] = "no-store";
  return r;
}

PageResponse json_response(int status, std::string json) {
  PageResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(json);
  r.headers["Cache-Control"] = "no-store";
  return r;
}

std::string read_file_range(const FileBody& body, std::uint64_t offset, std::uint64_t length) {
  std::string out(length, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's own offset alone, so reads through a shared handle do not
    // disturb each other.
    const ssize_t n = ::pread(body.file->fd(), out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both end the loop, so the result may be short: 100 bytes from offset
    // 950 of a 1000-byte file give 50.
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  out.resize(done);
  return out;
}

}  // namespace velto::shell
