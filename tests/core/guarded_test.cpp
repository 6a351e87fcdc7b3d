/*
 * Checks that Guarded refuses access after an exception escapes from a callback, and when it must
 * not do so. Callbacks receive the value by reference; with() returns a result that may be empty,
 * while with_even_if_poisoned() returns the callback's value directly.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velto::core {
namespace {

TEST(Guarded, ExceptionWhileHeldPoisonsAndLaterAccessIsRefused) {
  Guarded<std::vector<int>> g;
  auto ok = g.with([](std::vector<int>& v) {
    v.push_back(1);
    return v.size();
  });
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 1u);
  EXPECT_FALSE(g.poisoned());

  EXPECT_THROW(g.with([](std::vector<int>& v) {
    // The element stays in the vector, which is why the size read at the end is 2.
    v.push_back(2);  // half-done change
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_TRUE(g.poisoned());

  bool ran = false;
  auto refused = g.with([&](std::vector<int>&) { ran = true; });
  EXPECT_FALSE(refused.has_value());
  EXPECT_FALSE(ran);

  // Shutdown paths still reach the data, half-done change included.
  EXPECT_EQ(g.with_even_if_poisoned([](std::vector<int>& v) { return v.size(); }), 2u);
}

TEST(Guarded, ExceptionCaughtInsideDoesNotPoison) {
  Guarded<int> g(5);
  auto r = g.with([](int& v) {
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
      v = 6;
    }
    return v;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 6);
  EXPECT_FALSE(g.poisoned());
}

TEST(Guarded, UsedFromADestructorDuringUnwindingIsNotPoisonedByTheOuterException) {
  Guarded<int> g(0);
  struct Cleanup {
    Guarded<int>* g;
    // This runs while the outer exception is unwinding the stack. The callback itself finishes
    // normally, so merely checking whether some exception is in flight would poison the value
    // wrongly.
    ~Cleanup() { (void)g->with([](int& v) { v = 1; }); }
  };
  try {
    Cleanup c{&g};
    throw std::runtime_error("outer");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(*g.with([](int& v) { return v; }), 1);
}

TEST(Guarded, ExceptionInEvenIfPoisonedAccessPoisonsToo) {
  Guarded<std::string> g("a");
  EXPECT_THROW(g.with_even_if_poisoned([](std::string&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_TRUE(g.poisoned());
}

}  // namespace
}  // namespace velto::core
