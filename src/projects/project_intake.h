#pragma once
// Projects and files made from what the user brings: an empty text file, a
// transcript file (plain text, SRT or WebVTT) or a recording copied into the
// project's storage folder. Every new file remembers where it came from.
#include "core/app_state.h"
#include "projects/payloads.h"
#include "projects/transcript_parse.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::projects {

enum class SourceKind { kText, kAudio };

// The source's final component without its extension, trimmed; "未命名文本"
// or "未命名音频" when that leaves nothing.
std::string name_from_source_path(std::string_view source, SourceKind kind);

inline constexpr std::string_view kNoSegmentsParsed = "字幕文件未解析到任何语段";
inline constexpr std::string_view kEmptyAudioText = "音频文件为空（0 字节），无法导入。";

// Existing file, parser by extension, whole UTF-8 read, parse. Failures:
// "源文件不存在: {}", "读取文件失败: {}", the parsers' texts, and
// kNoSegmentsParsed for a subtitle file (SRT, WebVTT) without a cue, whose
// text would otherwise be dropped in silence.
std::expected<std::vector<ParsedSegment>, std::string> text_intake(const std::string& source);

// A recording copied into <media base>/projects/<project>/<file>.<ext>
// (a staged upload is moved there instead), checked and, when damaged,
// repaired. A moved source is gone from where it was.
struct StoredRecording {
  std::filesystem::path copy;  // where the bytes were copied
  std::filesystem::path kept;  // the playable file: the copy or its repaired WAV
  std::string stored;          // the audio_path form of `kept`
  std::string source_sha256;   // hashed while copying, or when it was uploaded
  std::optional<double> duration_sec;  // what the kept file's container states, if it does
  std::vector<std::filesystem::path> created_dirs;  // folders the intake made, outermost first
};

// On its own failures the intake leaves nothing behind.
std::expected<StoredRecording, std::string> audio_intake(const core::AppState& state, const std::string& project_id,
                                                         const std::string& file_id, const std::string& source);

// Removes the recording and the folders its intake created (when empty).
void discard_recording(const StoredRecording& rec);

// Command bodies. The audio ones also answer the kept path for the asset scope.
std::expected<RawProjectDetail, std::string> create_empty_text_file(const core::AppState& state,
                                                                   const std::string& project_id,
                                                                   const std::string& name);
std::expected<RawProjectDetail, std::string> create_project_from_text(const core::AppState& state,
                                                                     const std::string& name,
                                                                     const std::string& source);
std::expected<std::pair<RawProjectDetail, std::filesystem::path>, std::string> project_create_from_audio(
    const core::AppState& state, const std::string& name, const std::string& source);
// Also serves the transcript import when no file fits: answers the new file's id.
std::expected<std::pair<RawProjectDetail, std::string>, std::string> import_text_as_new_file(
    const core::AppState& state, const std::string& project_id, const std::string& name, const std::string& source);
std::expected<std::pair<RawProjectDetail, std::filesystem::path>, std::string> import_audio_to_project(
    const core::AppState& state, const std::string& project_id, const std::string& name, const std::string& source);

// Segment rows of a parsed transcript, each with a fresh uid. Throws db::SqlError.
void insert_imported_segments(db::Connection& c, const std::string& file_id, const std::vector<ParsedSegment>& segments);

}  // namespace velto::projects
