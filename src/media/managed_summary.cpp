/*
 * Counts files with a non-blank audio path in one query and collects their project ids in a set,
 * so a project with several recordings counts once.
 */
#include "media/managed_summary.h"

#include <set>

namespace velto::media {

std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    MediaBaseManagedSummary s;
    std::set<std::string> projects;
    auto st = (*conn)->cached("SELECT id, project_id, audio_path FROM files WHERE audio_path IS NOT NULL AND "
                              "TRIM(audio_path) != ''");
    // Three rows from two projects give file_count 3, project_count 2 and needs_relocate true.
    while (st.step()) {
      ++s.file_count;
      projects.insert(st.raw_bytes(1));
    }
    s.project_count = projects.size();
    s.needs_relocate = s.file_count != 0 || s.project_count != 0;
    return s;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace velto::media
