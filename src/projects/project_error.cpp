/*
 * Turns an error kind into its code and its Chinese display text through one constant table. The
 * message is built once, in the constructor, so later reads only return stored text.
 */
#include "projects/project_error.h"

#include <array>

namespace velto::projects {

namespace {

// Both views point at string literals, so they stay valid for the whole run and can be returned
// freely.
struct Variant {
  std::string_view code;
  std::string_view templ;
};

// Declaration order; the index is the variant's number.
constexpr std::array<Variant, kProjectErrorKindCount> kVariants{{
    {"empty_project_name", "项目名称不能为空。"},
    {"project_not_found_by_id", "项目不存在：{}"},
    {"project_not_found", "项目不存在或已被删除。"},
    {"target_file_exists", "目标文件已存在，请另选文件名或先删除该文件。"},
    {"db_pool", "数据库连接不可用: {}"},
    {"db", "数据库错误: {}"},
    {"io", "{}失败: {}"},
    {"write_file", "写入文件失败: {}"},
    {"write_lexicon_bundle", "写入词表包失败: {}"},
    {"read_lexicon_bundle", "读取词表包失败: {}"},
    {"bundle_no_exportable_audio", "该文件没有可导出的音频，或文件不属于当前项目。"},
    {"bundle_unsupported_kind", "无法导入：不是受支持的 Velto 项目包。"},
    {"bundle_unsupported_version", "无法导入：项目包版本 {} 与当前支持版本 {} 不匹配。"},
    {"bundle_invalid_audio_name", "无法导入：项目包内音频文件名无效。"},
    {"bundle_unsafe_audio_path", "无法导入：项目包内音频路径不安全。"},
    {"bundle_unsafe_zip_path", "无法导入：项目包路径不安全。"},
    {"bundle_uncompressed_too_large", "无法导入：项目包解压体积过大（>{} 字节）。"},
    {"bundle_too_many_segments", "无法导入：语段数量超过上限（>{}）。"},
    {"bundle_missing_entry", "项目包缺少 {}: {}"},
    {"bundle_entry_too_large", "项目包文件 {} 过大（>{} 字节）。"},
    {"bundle_read_entry", "读取项目包文件失败 {}: {}"},
    {"bundle_zip_entry", "读取项目包条目失败: {}"},
    {"bundle_open", "打开项目包失败: {}"},
    {"bundle_read", "读取项目包失败: {}"},
    {"bundle_json_parse", "解析项目包文件失败 {}: {}"},
    {"bundle_create", "创建项目包失败: {}"},
    {"bundle_serialize_manifest", "序列化 manifest 失败: {}"},
    {"bundle_serialize_project", "序列化项目数据失败: {}"},
    {"bundle_finish", "完成项目包失败: {}"},
    {"bundle_save", "保存项目包失败: {}"},
    {"bundle_create_project_dir", "创建项目目录失败: {}"},
    {"bundle_write_audio", "写入项目音频失败: {}"},
    {"bundle_read_audio", "读取项目音频失败: {}"},
    {"export_project_bundle", "导出项目包失败: {}"},
    {"import_project_bundle", "导入项目包失败: {}"},
    {"export_text_file", "导出文本失败: {}"},
    {"delete_project", "删除项目失败: {}"},
    {"project_detail_load", "加载项目详情失败: {}"},
    {"export_lexicon_bundle", "导出词表包失败: {}"},
    {"import_lexicon_bundle", "导入词表包失败: {}"},
}};

// The enumerator's value is used directly as an unchecked index, so rows and enumerators must keep
// the same order. A new kind needs its row at the same position and a higher
// kProjectErrorKindCount; a table with too few rows still compiles and leaves empty texts at its
// end.
const Variant& variant(ProjectErrorKind k) { return kVariants[static_cast<std::size_t>(k)]; }

}  // namespace

std::string_view project_error_code(ProjectErrorKind kind) { return variant(kind).code; }
std::string_view project_error_template(ProjectErrorKind kind) { return variant(kind).templ; }

// Counts the "{}" slots, resuming two characters on, just past each one. The "io" template gives
// 2, "project_not_found" gives 0.
std::size_t project_error_field_count(ProjectErrorKind kind) {
  const auto t = project_error_template(kind);
  std::size_t n = 0;
  for (auto p = t.find("{}"); p != std::string_view::npos; p = t.find("{}", p + 2)) ++n;
  return n;
}

// For Io with fields "A" and "B" the message reads "A失败: B". Inserted text is not searched again,
// so a "{}" inside a field stays literal. Surplus fields remain in fields() but do not appear in
// the message.
ProjectError::ProjectError(ProjectErrorKind kind, std::vector<std::string> fields)
    : kind_(kind), fields_(std::move(fields)) {
  // Fill each "{}" left to right; a missing field leaves the slot empty.
  const auto t = project_error_template(kind);
  std::size_t next = 0;
  std::size_t pos = 0;
  while (true) {
    const auto hole = t.find("{}", pos);
    if (hole == std::string_view::npos) break;
    message_.append(t.substr(pos, hole - pos));
    if (next < fields_.size()) message_.append(fields_[next]);
    ++next;
    pos = hole + 2;
  }
  // Appends what follows the last slot; for a template without slots pos is still 0, so this
  // copies it whole.
  message_.append(t.substr(pos));
}

std::string_view ProjectError::code() const { return project_error_code(kind_); }

}  // namespace velto::projects
