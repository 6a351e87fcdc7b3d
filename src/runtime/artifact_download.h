#pragma once
// Downloads a component's archive into a downloads folder so that nothing
// received is lost: the bytes so far stay in a partial file beside a small
// JSON resume record, a later attempt continues with an HTTP Range request,
// a failing source hands over to the next mirror with the bytes kept, and a
// cancelled job leaves both files for the next start. Local files and
// file:// sources are copied. Progress goes to the job through
// report_runtime_progress.
#include "core/cancel.h"
#include "runtime/manifest_document.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::runtime {

struct RuntimeHost;

struct ArtifactDownloadPaths {
  std::filesystem::path part_path;
  std::filesystem::path record_path;
};

struct DownloadResumeMeta {
  std::string version;
  std::string sha256;
  std::string url;
  std::optional<std::uint64_t> total_bytes;
  std::uint64_t updated_at_ms = 0;
};

// Letters, digits, "-" and "." stay; every other character becomes "_".
std::string sanitize_file_name(std::string_view text);
// "<version>-<first 16 of sha256>.zip.part" and that name + ".meta.json".
ArtifactDownloadPaths artifact_download_paths(const std::filesystem::path& downloads_dir,
                                              const RawRuntimeComponent& component);
ArtifactDownloadPaths runtime_download_paths(const std::filesystem::path& data_root,
                                             const RawRuntimeComponent& component);
// The artifact's url, then its mirrors: trimmed, blanks and repeats dropped.
std::vector<std::string> artifact_sources(const RawRuntimeComponent& component);

// Leaves the complete archive at `expected_part` (and its record beside it)
// or returns an error text; "cancelled" when the token stopped it. Partial
// file and record stay on every failure.
std::expected<void, std::string> download_runtime_artifact(const RuntimeHost& host,
                                                           const std::filesystem::path& downloads_dir,
                                                           const RawRuntimeComponent& component,
                                                           const std::filesystem::path& expected_part,
                                                           const core::CancelToken& cancel);

void remove_download_record(const std::filesystem::path& record_path);
void remove_download_files(const std::filesystem::path& part_path, const std::filesystem::path& record_path);

std::expected<DownloadResumeMeta, std::string> read_resume_record(const std::filesystem::path& record_path);
std::expected<void, std::string> write_resume_record(const std::filesystem::path& record_path,
                                                     const RawRuntimeComponent& component, const std::string& source,
                                                     std::optional<std::uint64_t> total_bytes);

}  // namespace velto::runtime
