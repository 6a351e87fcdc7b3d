/*
 * Fixes the JSON form of the supervisor snapshot and of the launch report, down to key order and
 * spelling. A fresh snapshot shows what is written when the optional members are unset, and a
 * fully filled one shows where they go among the others. The enum texts are checked separately,
 * because one snapshot can carry only one value of each enum.
 */
#include "asr/supervisor_snapshot.h"
#include "core/uuid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto::asr {
namespace {

// The key list is compared as a whole, so an optional member written as null would fail just like
// a missing or moved key.
TEST(AsrSupervisorSnapshotJson, FreshSnapshotHasExactlyTenKeys) {
  const auto s = AsrSupervisorSnapshot::fresh();
  const OJson j = to_json(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"runtimeSessionId", "launchGeneration", "phase", "executableSource",
                                            "loopbackPort", "healthFresh", "localTokenManaged", "lastTransitionMs",
                                            "warmupCompleted", "lastActivityMs"}));
  // The id differs from run to run, so only its form can be checked here.
  EXPECT_TRUE(is_uuid_text(j["runtimeSessionId"].get<std::string>()));
  EXPECT_EQ(j["launchGeneration"], 0);
  EXPECT_EQ(j["phase"], "idle");
  EXPECT_EQ(j["executableSource"], "none");
  EXPECT_EQ(j["loopbackPort"], 8741);
  EXPECT_EQ(j["healthFresh"], false);
  EXPECT_GT(j["lastTransitionMs"].get<std::uint64_t>(), 0u);
  // Equal times mean that a fresh record uses one clock value for both; two separate readings
  // could differ by a millisecond.
  EXPECT_EQ(j["lastTransitionMs"], j["lastActivityMs"]);
  // A second fresh snapshot must get its own session id, so that two sessions can be told apart.
  EXPECT_NE(AsrSupervisorSnapshot::fresh().runtime_session_id, s.runtime_session_id);
}

TEST(AsrSupervisorSnapshotJson, FullSnapshotGolden) {
  // Sets the seven optional members as well, giving 17 keys in all. The port is not assigned, so
  // the 8741 in the expected text is the member's default.
  AsrSupervisorSnapshot s;
  s.runtime_session_id = "0b7a4a5e-0000-4000-8000-000000000001";
  s.launch_generation = 3;
  s.phase = SupervisorPhase::kReady;
  s.executable_source = ExecutableSource::kLrcInstalled;
  s.managed_child_pid = 4242;
  s.port_status = PortStatus::kVeltoAsr;
  s.health_fresh = true;
  s.local_token_managed = true;
  s.last_transition_ms = 1700000000001;
  s.last_error_code = "health_timeout";
  s.active_executable = "/opt/velto/velto-asr-sidecar";
  s.warmup_completed = true;
  s.last_activity_ms = 1700000000002;
  s.prepare_phase = "downloading";
  s.prepare_job_id = "job-1";
  s.lrc_install_phase = "installed";
  EXPECT_EQ(
      to_compact(to_json(s)),
      R"JSON({"runtimeSessionId":"0b7a4a5e-0000-4000-8000-000000000001","launchGeneration":3,"phase":"ready","executableSource":"lrc_installed","managedChildPid":4242,"loopbackPort":8741,"portStatus":"velto_asr","healthFresh":true,"localTokenManaged":true,"lastTransitionMs":1700000000001,"lastErrorCode":"health_timeout","activeExecutable":"/opt/velto/velto-asr-sidecar","warmupCompleted":true,"lastActivityMs":1700000000002,"preparePhase":"downloading","prepareJobId":"job-1","lrcInstallPhase":"installed"})JSON");

  // The full snapshot covers only "ready", so the phase texts are listed here. A new phase needs
  // its own row, since nothing makes this table complete by itself.
  const std::pair<SupervisorPhase, const char*> phases[] = {
      {SupervisorPhase::kIdle, "idle"},         {SupervisorPhase::kUnmanaged, "unmanaged"},
      {SupervisorPhase::kProbing, "probing"},   {SupervisorPhase::kStopping, "stopping"},
      {SupervisorPhase::kSpawning, "spawning"}, {SupervisorPhase::kWarming, "warming"},
      {SupervisorPhase::kReady, "ready"},       {SupervisorPhase::kDegraded, "degraded"},
      {SupervisorPhase::kStopped, "stopped"}};
  for (const auto& [p, text] : phases) EXPECT_EQ(to_text(p), text);
  EXPECT_EQ(to_text(ExecutableSource::kBundledMedia), "bundled_media");
  EXPECT_EQ(to_text(ExecutableSource::kDevSource), "dev_source");
  EXPECT_EQ(to_text(ExecutableSource::kExternalListener), "external_listener");
  EXPECT_EQ(to_text(PortStatus::kFree), "free");
  EXPECT_EQ(to_text(PortStatus::kForeign), "foreign");
}

TEST(BundledAsrLaunchReportJson, Golden) {
  EXPECT_EQ(to_compact(to_json(BundledAsrLaunchReport{true, false, "启动失败"})),
            R"JSON({"attempted":true,"success":false,"detail":"启动失败"})JSON");
  EXPECT_EQ(to_compact(to_json(BundledAsrLaunchReport{})), R"JSON({"attempted":false,"success":false})JSON");
}

}  // namespace
}  // namespace velto::asr
