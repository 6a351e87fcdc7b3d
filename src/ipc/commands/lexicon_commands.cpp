// Glossary and correction memory: argument decoding and replies around the
// lexicon operations. Every rejection here is a plain text.
#include "core/app_state.h"
#include "core/text.h"
#include "export/save_dialog.h"
#include "ipc/commands/registry.h"
#include "lexicon/correction_hints.h"
#include "lexicon/correction_learn.h"
#include "lexicon/correction_requests.h"
#include "lexicon/correction_store.h"
#include "lexicon/glossary_commands.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/lexicon_bundle_import.h"
#include "projects/reveal.h"

namespace velto::ipc {

namespace {

using core::AppState;

// Success turns every row into an array element in its original order, and failure becomes a text
// rejection. The to_json call is qualified, so argument-dependent lookup does not apply: the
// overload for a new row type must be declared in a header included above this template.
template <typename T>
Reply answer_list(const std::expected<std::vector<T>, std::string>& r) {
  if (!r) return reply::text(r.error());
  // Starting from array() makes zero rows answer as an empty list, not as null.
  OJson arr = OJson::array();
  for (const auto& v : *r) arr.push_back(lexicon::to_json(v));
  return reply::ok(arr);
}

// Both glossary_add and glossary_update decode through here, so a key renamed here changes both
// commands. Only "term" is read as a required argument; the other four may be left out of the
// request.
lexicon::GlossaryTermFields term_fields(CommandContext& c) {
  lexicon::GlossaryTermFields f;
  f.term = c.arg<std::string>("term");
  f.aliases = c.opt<std::string>("aliases");
  f.domain = c.opt<std::string>("domain");
  f.note = c.opt<std::string>("note");
  f.hotword_enabled = c.opt<bool>("hotwordEnabled");
  return f;
}

// A read command on a connection the wrapper takes itself; the connection
// goes back before the answer is written.
template <typename Op>
Reply on_pooled_connection(CommandContext& c, Op op) {
  auto st = c.state<AppState>("state");
  // The type is worked out from op's signature without running op. Declaring rows outside the
  // block lets the result outlive the connection that produced it.
  decltype(op(std::declval<db::Connection&>())) rows;
  {
    auto conn = core::get_pooled_connection(*st);
    if (!conn) return reply::text(conn.error());
    // The first dereference opens the expected, the second the pooled handle, giving op a plain
    // db::Connection&.
    rows = op(**conn);
  }
  return answer_list(rows);
}

const platform::FileFilter kJsonFilter{"JSON", {"json"}};


}  // namespace

// The command names are also keys in registry.cpp: kReadOnly holds "glossary_list" and kDialog
// holds "glossary_import_from_file", for example. Renaming a command here means renaming it there,
// and set_access runs only after this function has added its entries.
void register_lexicon_commands(CommandTable& t) {
  t.add_sync("glossary_list", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto search = c.opt<std::string>("search");
    return answer_list(lexicon::glossary_list(*st, search));
  });

  t.add_sync("glossary_add", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto fields = term_fields(c);
    return answer(lexicon::glossary_add(*st, fields));
  });

  t.add_sync("glossary_update", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto id = c.arg<std::int64_t>("id");
    const auto fields = term_fields(c);
    return answer(lexicon::glossary_update(*st, id, fields));
  });

  t.add_sync("glossary_delete", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto id = c.arg<std::int64_t>("id");
    return answer(lexicon::glossary_delete(*st, id));
  });

  // The whole id list goes to one operation, so the page gets a single reply for the batch and not
  // one per id.
  t.add_sync("glossary_delete_batch", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto ids = c.arg<std::vector<std::int64_t>>("ids");
    return answer(lexicon::glossary_delete_batch(*st, ids));
  });

  // The flag is required here and its key is "enabled"; glossary_add_batch reads an optional
  // "hotwordEnabled" instead.
  t.add_sync("glossary_set_hotword_batch", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto ids = c.arg<std::vector<std::int64_t>>("ids");
    const auto enabled = c.arg<bool>("enabled");
    return answer(lexicon::glossary_set_hotword_batch(*st, ids, enabled));
  });

  // Terms arrive as bare strings, so aliases, domain and note cannot be sent this way, and the one
  // optional flag covers the whole list.
  t.add_sync("glossary_add_batch", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto terms = c.arg<std::vector<std::string>>("terms");
    const auto enabled = c.opt<bool>("hotwordEnabled");
    return answer(lexicon::glossary_add_batch(*st, terms, enabled));
  });

  t.add_sync("glossary_import_from_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const platform::DialogRequest request{
        platform::DialogKind::kOpenFile, "", platform::FileFilter{"表格", {"xlsx", "xls", "xlsm", "csv", "tsv", "txt", "ods"}}};
    // A legacy workbook's reader loads while the user picks (dropped unused otherwise).
    auto xls_reader = lexicon::XlsReaderChild::start();
    auto picked = projects::pick_paths(request, st.get());
    if (!picked) return reply::text(picked.error());
    // An empty pick answers null, which the page can tell apart from a failed dialog. The test
    // must also come before front(), which is undefined on an empty vector.
    if (picked->empty()) return reply::null();
    // The reader stays owned by this handler. The import borrows a pointer that is good for this
    // call, or gets null when start() yielded no reader.
    return answer(lexicon::glossary_import_file(*st, picked->front(), xls_reader ? &*xls_reader : nullptr));
  });

  t.add_sync("glossary_hotwords_preview", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(lexicon::glossary_hotwords_preview(*st));
  });

  // This and the next three commands pass their operation by name to the wrapper, so each must
  // take just a connection and return a list of rows. All four are in kReadOnly and run beside the
  // serial thread, so they must not start writing.
  t.add_sync("correction_memory_list",
             [](CommandContext& c) { return on_pooled_connection(c, lexicon::correction_memory_list); });
  t.add_sync("correction_stable_rules_list",
             [](CommandContext& c) { return on_pooled_connection(c, lexicon::correction_stable_rules_list); });
  t.add_sync("correction_glossary_learn_prompts",
             [](CommandContext& c) { return on_pooled_connection(c, lexicon::correction_glossary_learn_prompts); });
  t.add_sync("correction_glossary_mine_candidates",
             [](CommandContext& c) { return on_pooled_connection(c, lexicon::correction_glossary_mine_candidates); });

  t.add_sync("correction_memory_save", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto payload = c.arg<lexicon::CorrectionMemorySavePayload>("payload");
    return answer(lexicon::save_correction_memory(*st, payload));
  });

  // An entry is addressed by its pair of texts, not by an id. Both are strings, so swapping them
  // would still compile.
  t.add_sync("correction_memory_delete", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto wrong = c.arg<std::string>("wrong");
    const auto right = c.arg<std::string>("right");
    return answer(lexicon::delete_correction_memory(*st, wrong, right));
  });

  t.add_sync("correction_accept_rule", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto before = c.arg<std::string>("beforeText");
    const auto after = c.arg<std::string>("afterText");
    return answer(lexicon::correction_accept_rule(*st, before, after));
  });

  // The shared wrapper does not fit here: the operation needs an extra argument and yields one
  // object, not a list. The block does the same job, giving the connection back before the answer
  // is built.
  t.add_sync("lexicon_bundle_export_preview", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto stable_only = c.arg<bool>("stableOnly");
    std::expected<lexicon::LexiconBundleExportPreview, std::string> preview;
    {
      auto conn = core::get_pooled_connection(*st);
      if (!conn) return reply::text(conn.error());
      preview = lexicon::lexicon_bundle_export_preview(**conn, stable_only);
    }
    return answer(preview);
  });

  t.add_async("lexicon_bundle_export", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto stable_only = c.arg<bool>("stableOnly");
    const auto label = c.opt<std::string>("optionalLabel");
    // The arguments are decoded before the try, so a failure thrown while decoding them does not
    // get the export message in front of it.
    try {
      // The save dialog is passed in as a callback, which leaves it to the export to decide when
      // to ask for a path. It captures by reference and so must not be kept beyond this call.
      auto saved = lexicon::export_lexicon_bundle(*st, stable_only, label, [&] {
        return exporter::pick_save_path(lexicon::kLexiconBundleFileName, kJsonFilter, st.get());
      });
      if (!saved) return reply::text(saved.error());
      // The result has two layers: the outer one holds an error, the inner one may hold no path.
      // No path answers null, so only a real failure is a rejection.
      if (!*saved) return reply::null();
      // A native path string need not be valid UTF-8, but JSON text must be, hence the conversion
      // before it is wrapped.
      return reply::ok(OJson(text::to_valid_utf8((*saved)->string())));
    } catch (...) {
      return reply::text("导出词表包失败: " + exception_text(std::current_exception()));
    }
  });

  t.add_async("lexicon_bundle_import_preview", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    try {
      return answer(lexicon::pick_and_preview_lexicon_bundle(*st, [&] { return projects::pick_open_file(kJsonFilter, st.get()); }));
    } catch (...) {
      return reply::text("导入词表包失败: " + exception_text(std::current_exception()));
    }
  });

  // The page sends the bundle's full text back along with its conflict choices, so this handler
  // opens no dialog and relies on nothing remembered from the preview.
  t.add_sync("lexicon_bundle_import_apply", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto bundle_json = c.arg<std::string>("bundleJson");
    const auto resolutions = c.arg<std::vector<lexicon::LexiconBundleConflictResolution>>("resolutions");
    return answer(lexicon::lexicon_bundle_import_apply(*st, bundle_json, resolutions));
  });
}

}  // namespace velto::ipc
