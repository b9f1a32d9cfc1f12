// Worker threads the system refuses to start (an address-space or process limit): the work runs
// on the calling thread, and a refused start is not tried again on every call. Each case runs in a
// fresh copy of this program, whose pool has started no worker yet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imaging/imaging.h"

namespace vellum {
namespace {

// Exits with 0 when every check held, else with the number of the first that failed.
[[noreturn]] void RefusedStarts() {
  int check = 0;
  auto expect = [&check](bool ok) {
    ++check;
    if (!ok) std::_Exit(check);
  };
  std::atomic<int> attempts{0};
  SetThreadStartFailureHook([&] {
    ++attempts;
    return true;
  });
  const std::thread::id caller = std::this_thread::get_id();
  constexpr int kCalls = 100, kItems = 16;
  for (int call = 0; call < kCalls; ++call) {
    std::vector<int> ran(kItems, 0);
    std::atomic<bool> elsewhere{false};
    ParallelFor(kItems, 4, [&](int32_t i) {
      ++ran[i];
      if (std::this_thread::get_id() != caller) elsewhere = true;
    });
    expect(ran == std::vector<int>(kItems, 1));
    expect(!elsewhere);
    if (call == 0) expect(attempts == 1);  // the first refusal ends the call's attempts
  }
  // A few more tries as the calls go on, far fewer than one a call.
  expect(attempts > 1 && attempts <= 10);
  // Once starts succeed again (setting the hook forgets the refusals), workers start.
  attempts = 0;
  SetThreadStartFailureHook([&] {
    ++attempts;
    return false;
  });
  std::vector<int> ran(kItems, 0);
  ParallelFor(kItems, 4, [&](int32_t i) { ++ran[i]; });
  expect(ran == std::vector<int>(kItems, 1));
  expect(attempts == 3);
  SetThreadStartFailureHook(nullptr);
  std::_Exit(0);
}

TEST(ThreadStartsDeathTest, ARefusedStartLeavesTheWorkToTheCallerAndIsNotTriedEveryCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefusedStarts(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellum
