// SPDX-License-Identifier: Apache-2.0
#pragma once
// Waiting in tests, always with a bound.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace support {

constexpr std::chrono::milliseconds DefaultWait{10000};

// Polls until APredicate holds or AWithin has passed; answers the last result.
bool WaitUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds AWithin = DefaultWait);

// Joins AThread when it ends within AWithin. A thread that does not end still runs over the
// test's objects, so neither detaching it nor going on is safe: the failure is written out and
// the test program stops at once (the test runner sees it fail, later tests are not held up).
void JoinWithin(std::thread& AThread, std::chrono::milliseconds AWithin = DefaultWait);

// Writes out that a thread did not end within AWithin and stops the test program.
[[noreturn]] void StopOnThreadStillRunning(std::chrono::milliseconds AWithin);

// The same for a thread of the library (anything with Suspended, Finished and WaitFor): a
// thread never started has nothing to wait for.
template <class TThreadLike>
void JoinWithin(TThreadLike& AThread, std::chrono::milliseconds AWithin = DefaultWait) {
  if (!WaitUntil([&AThread] { return AThread.Suspended() || AThread.Finished(); }, AWithin)) {
    StopOnThreadStillRunning(AWithin);
  }
  AThread.WaitFor();
}

// The result of AFuture once it is ready within AWithin. A future from std::async whose work
// does not end would hold up its own destruction, so the test program stops as above.
template <class T>
T ResultWithin(std::future<T>& AFuture, std::chrono::milliseconds AWithin = DefaultWait) {
  if (AFuture.wait_for(AWithin) != std::future_status::ready) {
    StopOnThreadStillRunning(AWithin);
  }
  return AFuture.get();
}

// Stops AServer (SetActive(false)), which must return within AWithin: a stop that hangs
// stops the test program with the test named, as above.
template <class TServer>
void StopWithin(TServer& AServer, std::chrono::milliseconds AWithin = DefaultWait) {
  auto LStop = std::async(std::launch::async, [&AServer] { AServer.SetActive(false); });
  ResultWithin(LStop, AWithin);
}

}  // namespace support
