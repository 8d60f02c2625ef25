#pragma once
// Waiting in tests, always with a bound.
#include <chrono>
#include <functional>
#include <thread>

namespace support {

constexpr std::chrono::milliseconds DefaultWait{10000};

// Polls until APredicate holds or AWithin has passed; answers the last result.
bool WaitUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds AWithin = DefaultWait);

// Joins AThread when it ends within AWithin. A thread that does not end still runs over the
// test's objects, so neither detaching it nor going on is safe: the failure is written out and
// the test program stops at once (the test runner sees it fail, later tests are not held up).
void JoinWithin(std::thread& AThread, std::chrono::milliseconds AWithin = DefaultWait);

}  // namespace support
