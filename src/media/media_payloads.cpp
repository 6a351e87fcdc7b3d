/*
 * Builds the JSON for the waveform peaks and media folder records, with one overload per record. A
 * record that holds others calls their overloads, so a nested object has the same keys as when it
 * is sent alone. The keys are also listed in the descriptor tables of the header, so renaming one
 * means changing both places.
 */
#include "media/media_payloads.h"

namespace velto::media {

OJson to_json(const WaveformPeakLevelStatus& l) {
  OJson j;
  j["level"] = l.level;
  j["pixelsPerSecond"] = l.pixels_per_second;
  j["path"] = l.path;
  j["exists"] = l.exists;
  return j;
}

OJson to_json(const WaveformPeaksStatus& s) {
  OJson j;
  // Starting from an explicit array makes an empty level list come out as [] and not as null.
  OJson levels = OJson::array();
  for (const auto& l : s.levels) levels.push_back(to_json(l));
  j["levels"] = std::move(levels);
  // The key is written whether or not the optional holds a value, so a reader can count on finding
  // both this and durationSec.
  j["sampleRate"] = value_or_null(s.sample_rate);
  j["durationSec"] = value_or_null(s.duration_sec);
  j["generating"] = s.generating;
  return j;
}

OJson to_json(const ScopedWaveformFileMeta& m) {
  OJson j;
  j["diskBytes"] = m.disk_bytes;
  return j;
}

OJson to_json(const WaveformPeaksCacheInfo& c) {
  OJson j;
  j["projects_root"] = c.projects_root;
  j["total_bytes"] = c.total_bytes;
  j["orphan_bytes"] = c.orphan_bytes;
  j["orphan_file_sets"] = c.orphan_file_sets;
  j["orphan_project_dirs"] = c.orphan_project_dirs;
  return j;
}

OJson to_json(const WaveformPeaksGcResult& g) {
  OJson j;
  j["removed_file_sets"] = g.removed_file_sets;
  j["removed_project_dirs"] = g.removed_project_dirs;
  j["freed_bytes"] = g.freed_bytes;
  return j;
}

OJson to_json(const ClearOrphanWaveformPeaksResult& r) {
  OJson j;
  j["cache"] = to_json(r.cache);
  j["gc"] = to_json(r.gc);
  return j;
}

OJson to_json(const ClearWaveformPeaksForFileResult& r) {
  OJson j;
  j["freed_bytes"] = r.freed_bytes;
  return j;
}

OJson to_json(const MediaBaseDirInfo& i) {
  OJson j;
  j["mediaBaseDir"] = i.media_base_dir;
  j["isCustom"] = i.is_custom;
  j["appDataRoot"] = i.app_data_root;
  j["unavailable"] = i.unavailable;
  return j;
}

OJson to_json(const MediaBaseManagedSummary& s) {
  OJson j;
  j["fileCount"] = s.file_count;
  j["projectCount"] = s.project_count;
  j["needsRelocate"] = s.needs_relocate;
  return j;
}

OJson to_json(const MediaBasePickPreview& p) {
  OJson j;
  j["path"] = p.path;
  j["summary"] = to_json(p.summary);
  return j;
}

}  // namespace velto::media
