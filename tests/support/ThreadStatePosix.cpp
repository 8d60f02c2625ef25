// SPDX-License-Identifier: Apache-2.0
#include "support/ThreadStatePosix.h"

#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace support {

namespace {

// The state letter of /proc/self/task/<tid>/stat: the first field after the name in brackets.
char ThreadState(int ATid) {
  std::ifstream LStat("/proc/self/task/" + std::to_string(ATid) + "/stat");
  std::string LLine;
  std::getline(LStat, LLine);
  const auto LNameEnd = LLine.rfind(')');
  return LNameEnd == std::string::npos || LNameEnd + 2 >= LLine.size() ? '?' : LLine[LNameEnd + 2];
}

}  // namespace

int SystemThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool WaitUntilBlocked(int ATid, std::chrono::milliseconds AWithin) {
  return WaitUntil(
      [ATid] {
        const char LState = ThreadState(ATid);
        return LState == 'S' || LState == 'D';
      },
      AWithin);
}

}  // namespace support
