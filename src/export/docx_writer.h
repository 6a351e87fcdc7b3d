#pragma once
// Writes one Word export to the path the user chose: the package goes to a
// unique temporary file beside the target, revision tracking is switched on
// when the polish was written as tracked revisions, and one rename puts the
// file in place. The target changes only through that rename; the temporary
// file never outlives the call.
#include "export/docx_requests.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::exporter {

// The temporary name's stem: the target with its last extension replaced by
// "docx.tmp" (report.doc -> report.docx.tmp); a unique suffix follows it.
std::filesystem::path docx_temp_stem(const std::filesystem::path& target);

// Errors are the Chinese texts the command answers with.
std::expected<void, std::string> write_docx_export(const std::filesystem::path& target,
                                                   const DocxExportRequest& request);

}  // namespace velto::exporter
