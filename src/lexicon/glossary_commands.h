#pragma once
// The glossary commands' bodies: list, add, edit, delete, bulk operations,
// the import of a chosen table file and the hot-word preview. Each takes its
// own pooled connection and answers a value or a plain Chinese text.
#include "core/app_state.h"
#include "lexicon/glossary_payloads.h"
#include "lexicon/xls_reader.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::lexicon {

struct GlossaryTermFields {
  std::string term;
  std::optional<std::string> aliases;
  std::optional<std::string> domain;
  std::optional<std::string> note;
  std::optional<bool> hotword_enabled;
};

// Terms whose term, aliases, domain or note hold the search text (LIKE, ASCII
// case ignored), or all terms; by term, ASCII case ignored.
std::expected<std::vector<GlossaryTermDto>, std::string> glossary_list(const core::AppState& state,
                                                                       const std::optional<std::string>& search);
std::expected<GlossaryTermDto, std::string> glossary_add(const core::AppState& state, const GlossaryTermFields& f);
std::expected<GlossaryTermDto, std::string> glossary_update(const core::AppState& state, std::int64_t id,
                                                            const GlossaryTermFields& f);
std::expected<void, std::string> glossary_delete(const core::AppState& state, std::int64_t id);
// Both batch commands apply all their chunks or none.
std::expected<GlossaryBatchResult, std::string> glossary_delete_batch(const core::AppState& state,
                                                                      const std::vector<std::int64_t>& ids);
std::expected<GlossaryBatchResult, std::string> glossary_set_hotword_batch(const core::AppState& state,
                                                                           const std::vector<std::int64_t>& ids,
                                                                           bool enabled);
std::expected<GlossaryImportResult, std::string> glossary_add_batch(const core::AppState& state,
                                                                    const std::vector<std::string>& terms,
                                                                    std::optional<bool> hotword_enabled);
// Reads the table file and inserts its rows; a file without rows fails with
// "文件中未识别到有效术语文本单元格".
// `xls_reader`: a reader child started before the file was picked (see
// lexicon/xls_reader.h), used when the file is a legacy .xls.
std::expected<GlossaryImportResult, std::string> glossary_import_file(const core::AppState& state,
                                                                      const std::filesystem::path& path,
                                                                      XlsReaderChild* xls_reader = nullptr);
std::expected<GlossaryHotwordsPreview, std::string> glossary_hotwords_preview(const core::AppState& state);

}  // namespace velto::lexicon
