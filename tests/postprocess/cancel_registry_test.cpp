// The post-processing cancel registry: replacement, removal by identity,
// the cancel answers and a broken registry.
#include "postprocess/cancel_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velto::postprocess {
namespace {

TEST(CancelRegistry, SecondJobUnderAnIdStaysCancellableAfterTheFirstCleansUp) {
  PostprocessCancelRegistry reg;
  auto first = std::make_unique<ScopedPostprocessRequest>(reg, "r1");
  ScopedPostprocessRequest second(reg, "r1");
  EXPECT_TRUE(first->flag().cancelled());  // replaced: the earlier job ends cancelled
  EXPECT_FALSE(second.flag().cancelled());
  first.reset();  // the first job's clean-up leaves the second's entry alone
  EXPECT_EQ(cancel_postprocess_request(reg, "r1", "自动标点"), true);
  EXPECT_TRUE(second.flag().cancelled());
  EXPECT_EQ(cancel_postprocess_request(reg, "r1", "自动标点"), false);
}

TEST(CancelRegistry, AnswersAndTexts) {
  PostprocessCancelRegistry reg;
  EXPECT_EQ(cancel_postprocess_request(reg, "never", "导出润色"), false);
  EXPECT_EQ(cancel_postprocess_request(reg, "", "导出润色").error(), "缺少导出润色请求 id。");
  {
    ScopedPostprocessRequest job(reg, "Abc");
    EXPECT_EQ(cancel_postprocess_request(reg, "abc", "自动标点"), false);  // ids compare exactly
    EXPECT_FALSE(job.flag().cancelled());
  }
  EXPECT_EQ(cancel_postprocess_request(reg, "Abc", "自动标点"), false);  // finished: gone
  ScopedPostprocessRequest anonymous(reg, "");
  EXPECT_EQ(reg.flags.with([](auto& m) { return m.size(); }), 0u);
}

TEST(CancelRegistry, BrokenRegistryLetsJobsRunAndRefusesCancels) {
  PostprocessCancelRegistry reg;
  try {
    (void)reg.flags.with([](auto&) -> int { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  ScopedPostprocessRequest job(reg, "r");
  EXPECT_FALSE(job.flag().cancelled());
  EXPECT_EQ(cancel_postprocess_request(reg, "r", "自动标点").error(), "自动标点取消状态不可用。");
  EXPECT_EQ(cancel_postprocess_request(reg, " ", "导出润色").error(), "导出润色取消状态不可用。");
}

}  // namespace
}  // namespace velto::postprocess
