#pragma once
// Check and repair of an audio file's container before it is imported or
// played: a WAV whose RIFF sizes reach beyond the file is corrected in place,
// anything else the decoder rejects as damaged is rewritten by ffmpeg as
// 16-bit PCM WAV beside it.
#include "core/app_state.h"
#include "media/audio_ffmpeg.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::playback {

struct NormalizedAudio {
  std::filesystem::path path;  // the playable file
  std::string stage;           // "none", "header" or "remux"
  bool changed = false;
  std::optional<double> duration_sec;  // what the playable file's container states, if it does
};

// What the check read of a container that passed it.
struct AudioHeader {
  std::optional<double> duration_sec;  // media::stated_duration_sec
};

// The container can be opened and its default track states audio codec
// parameters with a sample rate; a RIFF/WAVE file must also have sizes that
// stay inside the file (the decoder library would accept them silently).
// Errors: "打开音频失败: {}", "探测音频格式失败: {}", "音频无可用轨道",
// "无法读取编解码参数", "无法读取采样率".
std::expected<AudioHeader, std::string> probe_audio_header(const std::filesystem::path& path);

enum class HeaderRepair { kCorrected, kNothingToCorrect, kNotCandidate };

// In-place correction of RIFF and data sizes that reach beyond the file.
std::expected<HeaderRepair, std::string> repair_wav_header(const std::filesystem::path& path);

// `log_root`: the data root whose desktop.log receives the "audio_normalize"
// lines, or nothing for no log. `duration_probe` feeds the remux time limit.
std::expected<NormalizedAudio, std::string> normalize_audio_container(
    const std::filesystem::path& path, const std::optional<std::filesystem::path>& log_root,
    const media::DurationProbe& duration_probe);

// Removes what an import created: the copy, the kept file when it is another
// one, the "<stem>.normalize-tmp.wav" rewrite and the copy's ".wav" sibling.
// Errors are ignored.
void remove_remux_leftovers(const std::filesystem::path& copy,
                            const std::optional<std::filesystem::path>& kept = std::nullopt);

// After a rewrite moved a stored recording to a new file: points every row of
// `files` whose audio_path names the old file (in its stored relative form,
// its absolute form or the text it was loaded by) at the new file's stored
// form. Returns the number of rows changed, or "更新音频路径失败: {}".
std::expected<int, std::string> repoint_remuxed_audio(const core::AppState& state, std::string_view stored_text,
                                                      const std::filesystem::path& old_path,
                                                      const std::filesystem::path& new_path);

}  // namespace velto::playback
