// SPDX-License-Identifier: Apache-2.0
#include "rtl/SyncObjs.h"

#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Sleeps and wakes on an event's word through the Linux futex system call, which takes the address
// of a plain 32-bit integer.
std::uint32_t* WordOf(std::atomic<std::uint32_t>& AWord) { return reinterpret_cast<std::uint32_t*>(&AWord); }

}  // namespace

void TEvent::SleepOnWord(std::atomic<std::uint32_t>& AWord, std::uint32_t AExpected, std::int64_t ATimeoutNs) {
  // Splits the time into seconds and the rest: 1500000000 becomes 1 and 500000000. A negative time
  // is not passed on; a null pointer means no limit.
  const timespec LTimeout{static_cast<time_t>(ATimeoutNs / 1000000000), static_cast<long>(ATimeoutNs % 1000000000)};
  syscall(SYS_futex, WordOf(AWord), FUTEX_WAIT_PRIVATE, AExpected, ATimeoutNs < 0 ? nullptr : &LTimeout, nullptr, 0);
}

void TEvent::WakeWord(std::atomic<std::uint32_t>& AWord, bool AAll) {
  syscall(SYS_futex, WordOf(AWord), FUTEX_WAKE_PRIVATE, AAll ? INT_MAX : 1, nullptr, nullptr, 0);
}
