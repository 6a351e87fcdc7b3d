/*
 * Finds the file names in a bundle that clash with the library or with each other, proposes free
 * ones, and turns the user's choices into a plan for the import. build_exchange_bundle_preview
 * gathers the incoming names, from one project bundle or from the nested ones of a library bundle,
 * and keeps those that clash. validate_name_resolutions takes that preview with a choice for each
 * conflict and gives the final names and the files to overwrite. Conflict ids are counters within
 * one listing, so choices belong with the listing they were made for. The database is only read
 * here.
 */
#include "bundles/name_conflicts.h"

#include "bundles/library_bundle.h"
#include "bundles/project_document.h"
#include "bundles/project_manifest.h"
#include "bundles/staging.h"
#include "core/text.h"
#include "core/unique_name.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;

namespace {

// One holder is enough to show a clash, hence LIMIT 1. The inner join passes over a file whose
// project row does not exist.
const std::string kFindByNameSql =
    "SELECT f.id, f.project_id, p.name FROM files f JOIN projects p ON p.id = f.project_id WHERE f.name = ?1 LIMIT 1";

// Bounds the search for a free name: "a (9999).wav" is the last one tried for "a.wav".
constexpr int kMaxSuffix = 9999;

ProjectError import_error(std::string text) {
  return ProjectError(ProjectErrorKind::ImportProjectBundle, {std::move(text)});
}

// One incoming file name and where it comes from. The id ties it to its suggestion and later to
// the user's choice.
struct Candidate {
  std::string id;
  std::string incoming_name;
  std::string source_project_label;
  std::string source_key;
};

// Each nested bundle is copied out, listed and deleted before the next, so the staging folder
// holds at most one of them at a time.
std::expected<std::vector<Candidate>, ProjectError> library_candidates(const core::AppState& state,
                                                                       const fs::path& zip) {
  auto archive = open_bundle_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  auto peek = read_library_manifest_peek(*archive);
  if (!peek) return std::unexpected(peek.error());
  if (peek->kind != kLibraryBundleKind) return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsupportedKind));
  if (peek->version != kLibraryBundleVersion) {
    return std::unexpected(ProjectError::bundle_unsupported_version(peek->version, kLibraryBundleVersion));
  }
  auto staging = StagingDir::create(state, "name-conflict-staging-");
  if (!staging) return std::unexpected(staging.error());
  std::vector<Candidate> out;
  // One counter runs across all projects: two names in the first bundle and one in the second get
  // c0, c1 and c2.
  std::size_t n = 0;
  for (const auto& project : peek->projects) {
    const std::string label = bundle_project_label(project.name, project.original_id);
    if (!library_project_entry_is_safe(project.entry, project.original_id)) continue;
    const fs::path nested = staging->path() / (project.original_id + ".zip");
    // An entry that cannot be copied out adds no names and does not stop the preview; the import
    // reports it as failed. A copy that cannot be listed does end the preview below.
    if (!copy_bundle_entry_to_file(*archive, project.entry, nested)) continue;
    auto listed = list_project_bundle_file_names(nested);
    std::error_code ec;
    fs::remove(nested, ec);
    if (!listed) return std::unexpected(listed.error());
    for (auto& name : listed->names) out.push_back({"c" + std::to_string(n++), std::move(name), label, project.original_id});
  }
  return out;
}

}  // namespace

std::expected<ProjectBundleFileNames, ProjectError> list_project_bundle_file_names(const fs::path& zip) {
  auto archive = open_bundle_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  auto manifest = read_project_bundle_manifest(*archive);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto ok = check_project_manifest(*manifest); !ok) return std::unexpected(ok.error());
  ProjectBundleFileNames out;
  // Used as the key when the project bundle is imported by itself; for a nested bundle
  // library_candidates takes the original_id from the outer manifest instead.
  out.source_key = manifest->project.original_id;
  out.label = bundle_project_label(manifest->project.name, manifest->project.original_id);
  // Version 1 carries a single name, held in the project document: trimmed, or the label when it
  // is blank. Otherwise the names come from the manifest's file list.
  if (manifest->version == 1) {
    auto doc = read_project_document(*archive, "project.json");
    if (!doc) return std::unexpected(doc.error());
    const auto trimmed = text::trim(doc->name);
    out.names.push_back(trimmed.empty() ? out.label : std::string(trimmed));
    return out;
  }
  if (manifest->files.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));
  for (const auto& f : manifest->files) out.names.push_back(f.name);
  return out;
}

// There are three outcomes: an error text when the query throws, an empty optional when no file
// has the name, or the file with its project. The name is compared as given, without trimming.
std::expected<std::optional<LibraryFileHolder>, std::string> find_library_file_by_name(db::Connection& c,
                                                                                       const std::string& name) {
  try {
    auto st = c.cached(kFindByNameSql);
    st.bind_all(name);
    if (!st.step()) return std::optional<LibraryFileHolder>();
    return std::optional<LibraryFileHolder>(LibraryFileHolder{st.text(0), st.text(1), st.text(2)});
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::map<std::string, std::string>, std::string> suggest_conflict_free_names(
    db::Connection& c, const std::vector<std::pair<std::string, std::string>>& items) {
  static const std::string kTakenSql = "SELECT 1 FROM files WHERE name = ?1";
  std::unordered_set<std::string> given;
  // Per incoming name, the next number to try: every suggestion is made
  // from the original stem ("a (2).wav", "a (3).wav", …), never by nesting
  // suffixes onto an earlier suggestion, and free both in the library and
  // among the suggestions already handed out.
  std::unordered_map<std::string, int> next_number;
  std::map<std::string, std::string> out;
  for (const auto& [id, incoming] : items) {
    const std::string name(text::trim(incoming));
    // One blank name fails the whole call, not just its own item.
    if (name.empty()) return std::unexpected(std::string("文件名不能为空。"));
    const auto [stem, ext] = core::split_name_extension(name);
    // A reference into the map, so the counting done by the loop is kept for the next item with
    // the same name.
    int& n = next_number.try_emplace(name, 1).first->second;
    std::optional<std::string> free_name;
    // If the library holds "a.wav" and "a (2).wav" and two items are called "a.wav", the first
    // item tries 1 and 2 and gets "a (3).wav". The increment still runs after the hit, so the
    // second item starts at 4 and gets "a (4).wav".
    for (; n <= kMaxSuffix && !free_name; ++n) {
      // Number 1 stands for the name itself: when names clash only within the bundle, the first
      // item keeps its name and the later ones are numbered.
      std::string candidate = n == 1 ? name : fmt::format("{} ({}){}", stem, n, ext);
      // Numbers are kept per name, so items called "a.wav" and "a (2).wav" can arrive at the same
      // candidate; this set keeps them apart.
      if (given.contains(candidate)) continue;
      auto taken = core::sql_exists(c, kTakenSql, {candidate});
      if (!taken) return std::unexpected(taken.error());
      if (!*taken) free_name = std::move(candidate);
    }
    if (!free_name) return std::unexpected(std::string("无法生成不冲突的文件名。"));
    given.insert(*free_name);
    out[id] = std::move(*free_name);
  }
  return out;
}

std::expected<ExchangeBundleImportPreview, ProjectError> build_exchange_bundle_preview(const core::AppState& state,
                                                                                       const fs::path& zip) {
  auto kind = read_bundle_kind(zip);
  if (!kind) return std::unexpected(kind.error());
  std::vector<Candidate> candidates;
  if (*kind == kProjectBundleKind) {
    auto listed = list_project_bundle_file_names(zip);
    if (!listed) return std::unexpected(listed.error());
    for (std::size_t i = 0; i < listed->names.size(); ++i) {
      candidates.push_back({"c" + std::to_string(i), listed->names[i], listed->label, listed->source_key});
    }
  } else if (*kind == kLibraryBundleKind) {
    auto listed = library_candidates(state, zip);
    if (!listed) return std::unexpected(listed.error());
    candidates = std::move(*listed);
  } else {
    return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsupportedKind));
  }

  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  db::Connection& c = **conn;
  // Counted in a pass of its own, so that a name brought by two projects is seen as a clash for
  // the first of them as well, even when the library does not have it.
  std::unordered_map<std::string, std::size_t> counts;
  for (const auto& cand : candidates) ++counts[cand.incoming_name];
  // Points into candidates, which must not be changed from here on.
  std::vector<const Candidate*> clashing;
  for (const auto& cand : candidates) {
    auto holder = find_library_file_by_name(c, cand.incoming_name);
    if (!holder) return std::unexpected(import_error(holder.error()));
    if (holder->has_value() || counts[cand.incoming_name] > 1) clashing.push_back(&cand);
  }
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto* cand : clashing) items.emplace_back(cand->id, cand->incoming_name);
  auto suggestions = suggest_conflict_free_names(c, items);
  if (!suggestions) return std::unexpected(import_error(suggestions.error()));

  ExchangeBundleImportPreview preview;
  preview.zip_path = text::to_valid_utf8(zip.string());
  preview.kind = *kind;
  for (const auto* cand : clashing) {
    // The first pass kept only the fact of a clash, so the holder is looked up again for its ids
    // and project name.
    auto holder = find_library_file_by_name(c, cand->incoming_name);
    if (!holder) return std::unexpected(import_error(holder.error()));
    BundleFileNameConflict conflict;
    conflict.id = cand->id;
    conflict.incoming_name = cand->incoming_name;
    const auto s = suggestions->find(cand->id);
    conflict.suggested_name = s != suggestions->end() ? s->second : cand->incoming_name;
    // The existing_ fields stay unset when the clash lies only within the bundle;
    // validate_name_resolutions then refuses "overwrite" for it.
    if (*holder) {
      conflict.existing_file_id = (*holder)->file_id;
      conflict.existing_project_id = (*holder)->project_id;
      conflict.existing_project_name = (*holder)->project_name;
    }
    conflict.source_project_label = cand->source_project_label;
    conflict.source_key = cand->source_key;
    preview.conflicts.push_back(std::move(conflict));
  }
  return preview;
}

std::expected<BundleNameResolutionPlan, ProjectError> validate_name_resolutions(
    const ExchangeBundleImportPreview& preview, const std::vector<BundleFileNameResolution>& resolutions) {
  BundleNameResolutionPlan plan;
  // Without conflicts the plan stays empty, and any resolutions passed in are ignored.
  if (preview.conflicts.empty()) return plan;
  std::unordered_map<std::string, const BundleFileNameResolution*> by_id;
  for (const auto& r : resolutions) by_id[r.id] = &r;  // the last one with an id counts
  // Every conflict must have a choice before the first is worked through, so by_id.at() below
  // cannot throw. Choices for ids that are not in the preview are ignored.
  for (const auto& c : preview.conflicts) {
    if (!by_id.contains(c.id)) {
      return std::unexpected(import_error(
          fmt::format("尚有文件名冲突未选择处理方式（共 {} 项），请先完成确认。", preview.conflicts.size())));
    }
  }
  // Holds the final names from both actions, so overwriting "a.wav" and renaming another item to
  // "a.wav" collide, in whichever order they come.
  std::unordered_set<std::string> used;
  for (const auto& c : preview.conflicts) {
    const BundleFileNameResolution& r = *by_id.at(c.id);
    if (r.action == "overwrite") {
      if (!c.existing_file_id) {
        return std::unexpected(import_error(fmt::format("「{}」无库内占用文件，不能覆盖，请选择重命名。", c.incoming_name)));
      }
      plan.overwrite_file_ids.push_back(*c.existing_file_id);
      if (!used.insert(c.incoming_name).second) {
        return std::unexpected(
            import_error(fmt::format("多个冲突项覆盖后仍使用同名「{}」，请改为重命名。", c.incoming_name)));
      }
      // The source key is part of the map key because two projects may bring the same name and
      // need different final names.
      plan.final_names[{c.source_key, c.incoming_name}] = c.incoming_name;
    } else if (r.action == "rename") {
      std::string target;
      // A missing or blank rename_to means that the suggested name is taken.
      if (r.rename_to && !text::trim(*r.rename_to).empty()) {
        target = std::string(text::trim(*r.rename_to));
      } else {
        target = c.suggested_name;
      }
      if (target.empty()) return std::unexpected(import_error("重命名不能为空。"));
      if (!used.insert(target).second) {
        return std::unexpected(import_error(fmt::format("重命名目标「{}」重复，请为每项选择不同名称。", target)));
      }
      plan.final_names[{c.source_key, c.incoming_name}] = target;
    } else {
      return std::unexpected(import_error(fmt::format("未知的冲突处理方式：{}", r.action)));
    }
  }
  // unique drops only neighbouring repeats, so the sort must come first; the plan then holds each
  // id once, in ascending order.
  std::sort(plan.overwrite_file_ids.begin(), plan.overwrite_file_ids.end());
  plan.overwrite_file_ids.erase(std::unique(plan.overwrite_file_ids.begin(), plan.overwrite_file_ids.end()),
                                plan.overwrite_file_ids.end());
  return plan;
}

}  // namespace velto::bundles
