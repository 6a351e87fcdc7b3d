#pragma once
// DashScope's side of an upload: a short-lived policy from the API host,
// the recording posted as an OSS form to the storage host the policy names
// (which must belong to the vendor), and the "oss://" address of the
// object. Also the host rule that guards the storage and result addresses,
// and the transcription submit request.
#include "core/cancel.h"
#include "net/http.h"
#include "core/json.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velto::stt {

// https only; the host is the API host, or a name under the cloud domain or
// under the cloud domain + ".cn" (a dot before it; never the bare domain).
bool is_allowed_dashscope_url(std::string_view text);

// "https://" + the API host.
std::string dashscope_api_base();

// The policy's string members; a member of another type counts as missing.
struct DashScopeUploadPolicy {
  std::string upload_host;
  std::string upload_dir;
  std::string oss_access_key_id;
  std::string signature;
  std::string policy;
  std::string x_oss_object_acl = "private";
  std::string x_oss_forbid_overwrite = "true";
};

// GET /api/v1/uploads?action=getPolicy&model=…
net::http::Request dashscope_upload_policy_request(std::string_view api_key, std::string_view model);
// POST /api/v1/services/audio/asr/transcription, asynchronous, resolving oss:// addresses.
net::http::Request dashscope_submit_request(std::chrono::milliseconds timeout, std::string_view api_key,
                                             const Json& body);

// Seven text parts in the storage service's order, then the file part as "file".
std::vector<net::http::MultipartPart> build_oss_upload_form(const DashScopeUploadPolicy& policy,
                                                             const std::string& object_key,
                                                             net::http::MultipartPart file_part);
// The form with the recording streamed from disk under `file_name`.
std::expected<std::vector<net::http::MultipartPart>, std::string> prepare_oss_upload_form(
    const std::filesystem::path& audio, const std::string& file_name, const DashScopeUploadPolicy& policy,
    const std::string& object_key);

// The policy, the form upload, the storage address ("oss://" + object key).
// `cancel` rides on each transfer.
std::expected<std::string, std::string> upload_audio_to_dashscope_oss(std::string_view api_key, std::string_view model,
                                                                      const std::filesystem::path& audio,
                                                                      const std::filesystem::path& data_root,
                                                                      const core::CancelToken* cancel);

}  // namespace velto::stt
