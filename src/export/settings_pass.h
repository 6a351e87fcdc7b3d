#pragma once
// Switches Word's revision tracking on in a finished package: the settings
// part is rewritten event by event (markup we do not touch is copied byte for
// byte) and every entry is packed again with its own compression method and
// the fixed time 1980-01-01 00:00:00.
#include <expected>
#include <string>
#include <string_view>

namespace velto::exporter {

// word/settings.xml with `w:trackRevisions w:val="true"` (in place of an
// existing one, else before </w:settings>) and, unless an empty
// `w:revisionView` is there, the view element after it.
// Errors: "解析 settings.xml 失败: ..." for markup that does not parse.
std::expected<std::string, std::string> rewrite_settings_xml(std::string_view xml);

// The package with its settings part rewritten; errors carry the step's
// prefix ("读取 DOCX 失败: ", "读取 DOCX 条目失败: ", "写入 DOCX 失败: ", or the
// rewrite's own).
std::expected<std::string, std::string> enable_track_revisions(std::string_view package);

}  // namespace velto::exporter
