// Document export: the Word document (plain-text rejections) and the text
// file ({code, message} rejections). Both ask for the target in the native
// save dialog; a cancelled dialog answers null and writes nothing.
#include "core/app_state.h"
#include "core/text.h"
#include "export/docx_requests.h"
#include "export/docx_writer.h"
#include "export/save_dialog.h"
#include "export/text_export.h"
#include "ipc/commands/registry.h"
#include "ipc/project_error_dto.h"

namespace velto::ipc {

namespace {

using core::AppState;
namespace fs = std::filesystem;

// The saved path as text; bytes that are not UTF-8 read as U+FFFD.
Reply answer_path(const fs::path& p) { return reply::ok(OJson(text::to_valid_utf8(p.string()))); }

// Takes the exception as a pointer so that both catch blocks of export_text_file can share it;
// each passes std::current_exception() from inside its handler.
Reply text_export_failed(const std::exception_ptr& e) {
  return reply::dto(project_error_to_dto(
      projects::ProjectError(projects::ProjectErrorKind::ExportTextFile, {exception_text(e)})));
}

}  // namespace

void register_export_commands(CommandTable& t) {
  // The whole request is decoded and normalised before the dialog opens, so a bad argument is
  // reported without first asking the user for a file name. A cancelled dialog then simply drops
  // the finished request.
  t.add_async("export_docx", [](CommandContext& c) {
    const auto default_filename = c.arg<std::string>("defaultFilename");
    exporter::DocxExportRequest request;
    request.title = c.arg<std::string>("title");
    request.mode = exporter::parse_export_mode(c.arg<std::string>("exportMode"));
    request.segments = c.arg<std::vector<projects::SegmentDto>>("segments");
    // The optional arguments are collected raw, absent ones staying empty, and pass through
    // normalize_docx_options as one set; the writer sees only the normalised options.
    exporter::DocxExportArgs a;
    a.export_meta_line = c.opt<std::string>("exportMetaLine");
    a.appendix_lines = c.opt<std::vector<std::string>>("appendixLines");
    a.polished_paragraphs = c.opt<std::vector<std::string>>("polishedParagraphs");
    a.polish_before_joined = c.opt<std::string>("polishBeforeJoined");
    a.polish_before_lines = c.opt<std::vector<std::string>>("polishBeforeLines");
    a.polish_corrected_lines = c.opt<std::vector<std::string>>("polishCorrectedLines");
    a.polish_track_changes = c.opt<bool>("polishTrackChanges");
    a.polish_track_author = c.opt<std::string>("polishTrackAuthor");
    a.delivery_time_blocks = c.opt<std::vector<exporter::DocxDeliveryTimeBlockDto>>("deliveryTimeBlocks");
    a.recording_file_name = c.opt<std::string>("recordingFileName");
    a.footer_transcriber_name = c.opt<std::string>("footerTranscriberName");
    a.footer_transcribed_at = c.opt<std::string>("footerTranscribedAt");
    request.options = exporter::normalize_docx_options(std::move(a));

    // find_state, not state: the export does not depend on AppState, and the dialog gets a null
    // pointer when there is none.
    const auto log_state = c.find_state<AppState>();
    // Declared outside the try because the path is needed again for the write and for the answer.
    std::optional<fs::path> path;
    try {
      path = exporter::pick_save_path(default_filename, std::nullopt, log_state.get());
    } catch (...) {
      return reply::text("导出任务失败: " + exception_text(std::current_exception()));
    }
    if (!path) return reply::null();
    try {
      // A returned error is passed on as its bare text, while the handler below puts the "导出任务失败:
      // " head before a thrown one. The two kinds of failure therefore read differently on the
      // page.
      if (auto written = exporter::write_docx_export(*path, request); !written) return reply::text(written.error());
    } catch (...) {
      return reply::text("导出任务失败: " + exception_text(std::current_exception()));
    }
    return answer_path(*path);
  });

  t.add_async("export_text_file", [](CommandContext& c) {
    const auto default_filename = c.arg<std::string>("defaultFilename");
    const auto content = c.arg<std::string>("content");
    const auto log_state = c.find_state<AppState>();
    std::optional<fs::path> path;
    try {
      path = exporter::pick_save_path(default_filename, std::nullopt, log_state.get());
    } catch (...) {
      return text_export_failed(std::current_exception());
    }
    if (!path) return reply::null();
    // An existing target is refused even though the user has just picked it in the dialog. Testing
    // before the write gives the page the specific target_file_exists error.
    if (exporter::target_exists(*path)) return reply::dto(project_error_to_dto(projects::ProjectError::target_file_exists()));
    try {
      // The writer can still refuse on its own account. Its ProjectError keeps its code, and only
      // a thrown exception is turned into ExportTextFile.
      if (auto written = exporter::write_new_text_file(*path, content); !written) {
        return reply::dto(project_error_to_dto(written.error()));
      }
    } catch (...) {
      return text_export_failed(std::current_exception());
    }
    return answer_path(*path);
  });
}

}  // namespace velto::ipc
