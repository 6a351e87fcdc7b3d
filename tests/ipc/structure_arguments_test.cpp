// Request structures decoded through the command frame, as a command's wrapper does.
#include "ipc/command.h"
#include "lexicon/correction_requests.h"
#include "postprocess/requests.h"
#include "settings/quality_report.h"
#include "settings/settings_profile.h"

#include <gtest/gtest.h>

namespace velto::ipc {
namespace {

// `ctx` is declared last because its constructor is handed the other three, and members are built
// in declaration order; placed earlier, it would receive objects not yet constructed.
struct Frame {
  Invocation inv;
  core::StateRegistry states;
  AppHandle app;
  CommandContext ctx;
  Frame(std::string command, const char* payload)
      : inv{std::move(command), Json::parse(payload), false, {}, {}}, ctx(inv, states, app) {}
};

// Only a Rejection becomes text; another exception type escapes and fails the test. The marker
// returned on success equals none of the expected messages, so an unexpected acceptance shows up
// as a plain mismatch.
template <class Fn>
std::string rejection(Fn&& fn) {
  try {
    fn();
  } catch (const Rejection& e) {
    return e.what();
  }
  return "<accepted>";
}

TEST(StructureArguments, RejectionsCarryKeyCommandAndReaderText) {
  Frame f("file_save_segments", R"({"explicitPairs":[{"beforeText":"a"}]})");
  EXPECT_EQ(rejection([&] { (void)f.ctx.arg<std::vector<lexicon::CorrectionExplicitPairDto>>("explicitPairs"); }),
            "invalid args `explicitPairs` for command `file_save_segments`: missing field `afterText`");

  // The null sits one level down, in `runtime`, yet the prefix names only the outer key `req`;
  // only the expected type in the reader's text points at the member.
  Frame p("postprocess_export_polish", R"({"req":{"task":"t","body":"b","runtime":null}})");
  EXPECT_EQ(rejection([&] { (void)p.ctx.arg<postprocess::PostprocessExportPolishRequest>("req"); }),
            "invalid args `req` for command `postprocess_export_polish`: invalid type: null, expected struct "
            "PostprocessRuntimeBridge");

  Frame s("export_settings_profile", R"({"profile":{"version":1,"zzz":0}})");
  EXPECT_EQ(rejection([&] { (void)s.ctx.arg<settings::SettingsProfileV1>("profile"); }),
            "invalid args `profile` for command `export_settings_profile`: unknown field `zzz`, expected one of "
            "`version`, `llm`, `online_stt`");
}

TEST(StructureArguments, QualityRunEvalArgsAbsentOrNullReadAsDefaults) {
  // Whether opt yields nothing or a structure, all three payloads must end at the same defaults.
  for (const char* payload : {R"({})", R"({"args":null})", R"({"args":{}})"}) {
    Frame f("quality_run_eval", payload);
    const auto args = f.ctx.opt<settings::QualityRunEvalArgs>("args").value_or(settings::QualityRunEvalArgs{});
    EXPECT_EQ(args.hotwords_mode, "manifest") << payload;
    EXPECT_FALSE(args.filter_id.has_value()) << payload;
  }
  // A default stands in for a missing member, not for a null one: `args` itself may be null, but a
  // null `hotwordsMode` is refused.
  Frame bad("quality_run_eval", R"({"args":{"hotwordsMode":null}})");
  EXPECT_EQ(rejection([&] { (void)bad.ctx.opt<settings::QualityRunEvalArgs>("args"); }),
            "invalid args `args` for command `quality_run_eval`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace velto::ipc
