/*
 * Reads and writes two one-line preference files below the data root. Both directions pass through
 * the same normalising functions, so surrounding blanks and the legacy model id come out in the
 * current form whichever side meets them first. Readers turn a failure into a default or nothing,
 * while writers hand back a message for the user.
 */
#include "asr/asr_prefs.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <array>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

// A failed read and text that is not UTF-8 both give nothing, so callers treat them alike as no
// stored choice.
std::optional<std::string> read_utf8(const fs::path& p) {
  auto text = core::read_file_text(p);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Folder first, then the line through a temporary file renamed into place.
std::expected<void, std::string> write_pref_line(const fs::path& file, std::string_view value,
                                                 std::string_view write_failed_head) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // A folder that already exists is not an error for create_directories, so only a real failure
  // ends here.
  if (ec) return std::unexpected("无法创建 prefs 目录：" + core::io_error_text(ec));
  std::string line(value);
  line += '\n';
  if (auto w = core::write_file_atomic(file, line); !w) {
    return std::unexpected(std::string(write_failed_head) + core::io_error_text(w.error()));
  }
  return {};
}

}  // namespace

bool is_valid_hub_model_id(std::string_view id) {
  // The id reaches the companion's environment and names folders of its
  // model cache: two plain names, nothing that walks the tree.
  const auto slash = id.find('/');
  // Refuses "model", which has no slash, and "a/b/c", which has a second one.
  if (slash == std::string_view::npos || id.find('/', slash + 1) != std::string_view::npos) return false;
  // Dots are allowed inside a name, so "a/b..c" would pass the character test below; this line is
  // what stops it.
  if (id.find("..") != std::string_view::npos) return false;
  auto plain_name = [](std::string_view part) {
    if (part.empty()) return false;
    // ASCII ranges are spelled out so that the answer does not depend on the C locale.
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(part.front())) return false;
    for (char c : part) {
      if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
  };
  return plain_name(id.substr(0, slash)) && plain_name(id.substr(slash + 1));
}

fs::path recognition_language_pref_path(const fs::path& data_root) { return data_root / "prefs" / "funasr_language.txt"; }
fs::path hub_model_pref_path(const fs::path& data_root) { return data_root / "prefs" / "funasr_hub_model_id.txt"; }

std::string normalize_recognition_language(const std::optional<std::string>& value) {
  if (!value) return std::string(kDefaultRecognitionLanguage);
  const std::string_view t = text::trim(*value);
  static constexpr std::array<std::string_view, 6> kCodes = {"en", "ja", "ko", "zh", "yue", "auto"};
  for (auto code : kCodes) {
    // The match is case-sensitive: " yue\n" is found once trimmed, while "ZH" and "zh-CN" fall
    // through to the default.
    if (t == code) return std::string(code);
  }
  return std::string(kDefaultRecognitionLanguage);
}

std::string normalize_hub_model_id(std::string_view id) {
  const std::string_view t = text::trim(id);
  if (t == kLegacySenseVoiceId) return std::string(kParaformerLongAudioId);
  return std::string(t);
}

std::string get_local_asr_recognition_language_pref(const fs::path& data_root) {
  return normalize_recognition_language(read_utf8(recognition_language_pref_path(data_root)));
}

std::optional<std::string> get_local_asr_hub_model_pref(const fs::path& data_root) {
  const fs::path file = hub_model_pref_path(data_root);
  const auto stored = read_utf8(file);
  if (!stored) return std::nullopt;
  const std::string_view trimmed = text::trim(*stored);
  if (trimmed.empty()) return std::nullopt;
  std::string id = normalize_hub_model_id(trimmed);
  // The comparison is with the trimmed text, so the file's own newline causes no rewrite; only a
  // replaced id does. The result is dropped because the caller gets the right id either way, and a
  // failed rewrite is tried again on the next read.
  if (id != trimmed) (void)write_pref_line(file, id, "");
  return id;
}

std::expected<void, std::string> write_recognition_language_pref(const fs::path& data_root,
                                                                  std::string_view language) {
  // An unknown language is not refused: the default code is saved in its place.
  const std::string code = normalize_recognition_language(std::string(language));
  return write_pref_line(recognition_language_pref_path(data_root), code, "无法写入识别语言偏好：");
}

std::expected<void, std::string> write_hub_model_pref(const fs::path& data_root, std::string_view id) {
  const std::string normalized = normalize_hub_model_id(id);
  // Normalising comes first, so an id of blanks only is reported as empty here, not as badly
  // formed below.
  if (normalized.empty()) return std::unexpected("hub_model_id 不能为空");
  if (!is_valid_hub_model_id(normalized)) return std::unexpected(std::string(kInvalidHubModelIdText));
  return write_pref_line(hub_model_pref_path(data_root), normalized, "无法写入模型偏好：");
}

}  // namespace velto::asr
