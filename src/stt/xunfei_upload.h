#pragma once
// Uploading the converted recording to the iFlytek upload host: one signed
// multipart POST below 30 MiB, otherwise init, 10 MiB slices one after
// another, and complete. The multipart bodies are built here byte by byte
// (the signature's digest covers the whole body), never streamed.
#include "core/cancel.h"
#include "core/json.h"
#include "stt/xunfei_sign.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velto::stt {

inline constexpr std::uint64_t kXunfeiSliceThresholdBytes = 31'457'280;
inline constexpr std::uint64_t kXunfeiSliceBytes = 10'485'760;

struct XunfeiForm {
  XunfeiBody body;
  std::string content_type;  // "multipart/form-data; boundary=…"
  std::string boundary;
};

// "----VeltoBoundary" and 32 lower-case hex digits, new for every body.
std::string xunfei_new_boundary();
void xunfei_form_file_part(std::string& body, std::string_view boundary, std::string_view filename,
                           std::string_view bytes);
void xunfei_form_text_part(std::string& body, std::string_view boundary, std::string_view name,
                           std::string_view value);
// Parts data, app_id, request_id.
XunfeiForm xunfei_single_upload_form(std::string_view app_id, std::string_view request_id, std::string_view bytes,
                                     std::string_view filename);
// Parts data, app_id, request_id, upload_id, slice_id.
XunfeiForm xunfei_slice_upload_form(std::string_view app_id, std::string_view request_id, std::string_view upload_id,
                                    std::uint64_t slice_number, std::string_view bytes, std::string_view filename);

// Slice k (from 0) of an open file of `size` bytes.
std::expected<std::string, std::string> xunfei_read_slice(int fd, std::uint64_t k, std::uint64_t size);
// The body of slice k as xunfei_slice_upload_form makes it, the slice read
// straight from the file into `buffer`, whose memory is used again for the
// next slice once the previous request has let go of it.
std::expected<XunfeiForm, std::string> xunfei_slice_upload_form_from_file(int fd, std::uint64_t k, std::uint64_t size,
                                                                          std::string_view app_id,
                                                                          std::string_view request_id,
                                                                          std::string_view upload_id,
                                                                          std::shared_ptr<std::string>& buffer);

// Signed POSTs to the upload host; a reply outside 200..299 passes only
// when xunfei_reply_ok holds for it.
std::expected<Json, std::string> xunfei_upload_post_json(std::string_view host, std::string_view path, const Json& body,
                                                         const XunfeiCredentials& creds,
                                                         const core::CancelToken* cancel);
std::expected<Json, std::string> xunfei_upload_post_form(std::string_view host, std::string_view path,
                                                         const XunfeiForm& form, const XunfeiCredentials& creds,
                                                         const core::CancelToken* cancel);

// "/data/url" (else, only when absent, "/data/audio_url"), trimmed, non-blank.
std::expected<std::string, std::string> xunfei_upload_reply_url(const Json& reply);

// The whole upload of a converted file (its size checked again); the audio URL.
std::expected<std::string, std::string> xunfei_upload_audio(const std::filesystem::path& file,
                                                            const XunfeiCredentials& creds,
                                                            const std::filesystem::path& data_root,
                                                            const core::CancelToken* cancel);

}  // namespace velto::stt
