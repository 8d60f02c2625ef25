// SPDX-License-Identifier: Apache-2.0
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace support {

// APredicate runs on the calling thread, at least once even when AWithin is zero.
bool WaitUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds AWithin) {
  const auto LDeadline = std::chrono::steady_clock::now() + AWithin;
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() >= LDeadline) {
      // A last look, as the condition may have come true since the check above.
      return APredicate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void JoinWithin(std::thread& AThread, std::chrono::milliseconds AWithin) {
  if (!AThread.joinable()) {
    return;
  }
  // std::thread has no join with a bound: a helper joins, and this thread waits for the helper.
  std::promise<void> LJoined;
  std::future<void> LDone = LJoined.get_future();
  std::thread LJoiner([&AThread, &LJoined] {
    AThread.join();
    LJoined.set_value();
  });
  if (LDone.wait_for(AWithin) == std::future_status::ready) {
    // LJoiner refers to this function's locals and must be joined before they go; destroying a
    // joinable std::thread would terminate the program.
    LJoiner.join();
    return;
  }
  // Never returns, so LJoined and LJoiner outlive the wait that is still going on.
  StopOnThreadStillRunning(AWithin);
}

void StopOnThreadStillRunning(std::chrono::milliseconds AWithin) {
  // Null when no test is running; the message then shows "?.?".
  const auto* LTest = testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "%s.%s: a thread did not end within %lld ms; the test program stops here.\n",
               LTest != nullptr ? LTest->test_suite_name() : "?", LTest != nullptr ? LTest->name() : "?",
               static_cast<long long>(AWithin.count()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace support
