// Projects, files, segments and the edit log: argument decoding and replies
// around the project operations. Every rejection here is a plain text.
#include "core/app_state.h"
#include "core/json_struct.h"
#include "ipc/commands/registry.h"
#include "projects/edit_log.h"
#include "projects/payloads.h"
#include "projects/queries.h"
#include "projects/save_segments.h"
#include "projects/saved_version.h"

#include <mutex>

namespace velto::ipc {

namespace {

using core::AppState;

// Writes of a file's segments from the page are announced in the order they
// commit ("file-segments-saved": fileId, projectId, editLogId, origin,
// changedUids), so that a page seeing another page's save of its open file
// can tell whether its own unconfirmed save came before or after it, and
// which page last wrote each segment. A save that keeps its page's version
// over segments other pages had saved names each of those saves
// ("replacedSaves": page, editLogId, uids), so every such page is told.
std::mutex& segment_write_order() {
  static std::mutex m;
  return m;
}

// Past this many changed rows (a transcription, a restore of another file
// version) the announcement names none: the pages then take the write as
// one that may have changed any segment.
constexpr std::size_t kMaxAnnouncedUids = 2000;

template <typename Write>
Reply announced_segment_write(CommandContext& c, const AppState& st, const std::string& file_id, Write&& write,
                              const Json& replaced = Json()) {
  std::lock_guard lock(segment_write_order());
  std::vector<std::string> changed;
  auto r = write(&changed);
  if (r && c.app().emit) {
    // A failed lookup costs the event its row id, never the save.
    auto v = projects::newest_saved_segments_version(st, file_id);
    Json payload = Json::object();
    payload["fileId"] = file_id;
    payload["projectId"] = v ? Json(v->project_id) : Json(nullptr);
    payload["editLogId"] = v && v->edit_log_id ? Json(*v->edit_log_id) : Json(nullptr);
    payload["origin"] = c.origin();
    if (changed.size() <= kMaxAnnouncedUids) payload["changedUids"] = changed;
    if (!replaced.is_null()) payload["replacedSaves"] = replaced;
    c.app().emit("file-segments-saved", to_compact(payload));
  }
  return answer(r);
}

// A page id is echoed to every page: only its plain form is kept.
bool plain_page_id(const std::string& page) {
  if (page.empty() || page.size() > 64) return false;
  for (const char ch : page) {
    const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' || ch == '_';
    if (!plain) return false;
  }
  return true;
}

// One element of `replacedSaves`.
struct ReplacedSaveArg {
  std::string page;
  std::optional<std::int64_t> edit_log_id;
  std::vector<std::string> uids;
};
constexpr auto json_struct(core::jr::Tag<ReplacedSaveArg>) {
  using S = ReplacedSaveArg;
  namespace jr = core::jr;
  return jr::describe<S>("ReplacedSaveArg", jr::UnknownKeys::kIgnore, jr::required<&S::page>("page"),
                         jr::optional<&S::edit_log_id>("editLogId"), jr::optional<&S::uids>("uids"));
}

Json replaced_save_json(const std::string& page, std::optional<std::int64_t> edit_log_id, std::vector<std::string> uids) {
  Json out = Json::object();
  out["page"] = page;
  out["editLogId"] = edit_log_id ? Json(*edit_log_id) : Json(nullptr);
  out["uids"] = std::move(uids);
  return out;
}

// The other pages' saved segments this save replaces, as the page named
// them (the list, or the older single form); null when it names none.
// Names that are not plain page ids are left out.
Json replaced_saved_segments(CommandContext& c) {
  Json out = Json::array();
  if (auto list = c.opt<std::vector<ReplacedSaveArg>>("replacedSaves")) {
    for (auto& r : *list) {
      if (plain_page_id(r.page)) out.push_back(replaced_save_json(r.page, r.edit_log_id, std::move(r.uids)));
    }
  } else if (const auto page = c.opt<std::string>("replacedPage"); page && plain_page_id(*page)) {
    out.push_back(replaced_save_json(*page, c.opt<std::int64_t>("replacedEditLogId"),
                                     c.opt<std::vector<std::string>>("replacedUids").value_or(std::vector<std::string>{})));
  }
  return out.empty() ? Json() : out;
}

}  // namespace

void register_project_commands(CommandTable& t) {
  t.add_sync("project_list", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(projects::project_list(*st));
  });

  t.add_sync("project_load", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    return answer(projects::project_load(*st, project_id));
  });

  t.add_sync("list_files", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    return answer(projects::list_files(*st, project_id));
  });

  t.add_sync("load_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    auto r = projects::load_file_json_text(*st, file_id);
    if (!r) return reply::text(r.error());
    return Reply{true, std::move(*r)};
  });

  t.add_sync("create_empty_project", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto name = c.arg<std::string>("name");
    return answer(projects::create_empty_project(*st, name));
  });

  t.add_sync("project_list_edit_log", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto limit = c.opt<std::int64_t>("limit");
    return answer(projects::project_list_edit_log(*st, project_id, limit));
  });

  t.add_sync("project_record_edit_log", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto kind = c.arg<std::string>("kind");
    const auto detail = c.arg<std::string>("detail");
    return answer(projects::project_record_edit_log(*st, project_id, kind, detail));
  });

  t.add_sync("file_restore_segments_from_edit_log", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    const auto edit_log_id = c.arg<std::int64_t>("editLogId");
    return announced_segment_write(
        c, *st, file_id,
        [&](std::vector<std::string>* changed) {
          return projects::file_restore_segments_from_edit_log(*st, file_id, edit_log_id, changed);
        });
  });

  t.add_async("file_save_segments", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto file_id = c.arg<std::string>("fileId");
    auto segments = c.arg<std::vector<projects::SegmentDto>>("segments");
    const auto count_hits = c.opt<bool>("countHits");  // absent: counting on
    const auto pairs = c.opt<std::vector<projects::CorrectionExplicitPairDto>>("explicitPairs");
    const auto baseline = c.opt<std::vector<projects::CorrectionLearnBaselineTextDto>>("learnBaselineTexts");

    const auto edit = projects::edit_save_from_arguments(count_hits, pairs.value_or(decltype(pairs)::value_type{}),
                                                         baseline.value_or(decltype(baseline)::value_type{}));
    const Json replaced = replaced_saved_segments(c);
    try {
      return announced_segment_write(
          c, *st, file_id,
          [&](std::vector<std::string>* changed) {
            return projects::save_segments(*st, file_id, std::move(segments), edit, changed);
          },
          replaced);
    } catch (const std::exception& e) {
      return reply::text(std::string("保存语段失败: ") + e.what());
    }
  });
}

}  // namespace velto::ipc
