// SPDX-License-Identifier: Apache-2.0
#include "rtl/ProcessLimits.h"

#include <sys/resource.h>

void RaiseDescriptorLimit() {
  rlimit LLimit{};
  if (::getrlimit(RLIMIT_NOFILE, &LLimit) == 0 && LLimit.rlim_cur < LLimit.rlim_max) {
    LLimit.rlim_cur = LLimit.rlim_max;
    // A refusal leaves the limit as it was, which still serves.
    ::setrlimit(RLIMIT_NOFILE, &LLimit);
  }
}
