/*
 * Runs the application set-up against a temporary data home and checks the states it registers and
 * their first values. A second test checks that supervisor records do not share a session id.
 */
#include "app/application.h"

#include "asr/asr_states.h"
#include "playback/native_audio_state.h"
#include "postprocess/cancel_registry.h"
#include "runtime/job_states.h"
#include "support/temp_dir.h"
#include "speech/cancel_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::app {
namespace {

TEST(AppSetup, RegistersEveryManagedState) {
  test::TempDir xdg;
  ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
  // The data home is redirected before set-up runs, so set-up works in the temporary folder and
  // not in the user's own.
  Application app;
  ASSERT_TRUE(app_setup(app).has_value());
  EXPECT_TRUE(app.states.find<core::AppState>());
  EXPECT_TRUE(app.states.find<asr::SidecarChildState>());
  EXPECT_TRUE(app.states.find<asr::BundledLaunchReportState>());
  EXPECT_TRUE(app.states.find<runtime::LocalRuntimeJobState>());
  EXPECT_TRUE(app.states.find<runtime::CudaSidecarJobState>());
  EXPECT_TRUE(app.states.find<postprocess::PostprocessCancelRegistry>());
  EXPECT_TRUE(app.states.find<speech::TranscribeCancelState>());
  EXPECT_TRUE(app.states.find<playback::NativeAudioState>());
  auto supervisor = app.states.find<asr::AsrSupervisorState>();
  // The assertion stops the test here, because the next line dereferences the state.
  ASSERT_TRUE(supervisor);
  auto port = supervisor->record.with([](asr::AsrSupervisorSnapshot& s) { return s.loopback_port; });
  EXPECT_EQ(*port, 8741);
  auto idle = app.states.find<runtime::LocalRuntimeJobState>()->job.with(
      [](runtime::InstallJob& j) { return j.progress.phase; });
  EXPECT_EQ(*idle, "idle");
}

TEST(AppSetup, EachProcessDrawsItsOwnSessionId) {
  // Both records are made in this one process, so an id computed once and reused would fail.
  EXPECT_NE(asr::new_asr_supervisor_record().runtime_session_id, asr::new_asr_supervisor_record().runtime_session_id);
}

}  // namespace
}  // namespace velto::app
