// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whether another thread of this process really waits in the system, read from /proc: for tests
// whose close or write must find a reader or writer already blocked.
#include "support/Wait.h"

namespace support {

// The calling thread's id in the system.
int SystemThreadId();

// Waits until the thread with system id ATid sleeps in the system (state S or D in
// /proc/self/task/<tid>/stat); false when it does not within AWithin.
bool WaitUntilBlocked(int ATid, std::chrono::milliseconds AWithin = DefaultWait);

}  // namespace support
