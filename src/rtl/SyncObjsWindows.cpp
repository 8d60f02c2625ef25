// SPDX-License-Identifier: Apache-2.0
#include "rtl/SyncObjs.h"

#include <windows.h>

void TEvent::SleepOnWord(std::atomic<std::uint32_t>& AWord, std::uint32_t AExpected, std::int64_t ATimeoutNs) {
  // Rounded up, so a short wait is never a busy one.
  const DWORD LTimeoutMs = ATimeoutNs < 0 ? INFINITE : static_cast<DWORD>((ATimeoutNs + 999999) / 1000000);
  WaitOnAddress(&AWord, &AExpected, sizeof AExpected, LTimeoutMs);
}

void TEvent::WakeWord(std::atomic<std::uint32_t>& AWord, bool AAll) {
  if (AAll) {
    WakeByAddressAll(&AWord);
  } else {
    WakeByAddressSingle(&AWord);
  }
}
