// SPDX-License-Identifier: Apache-2.0
#include "rtl/SecureRandom.h"

#include "rtl/Exception.h"
#include "rtl/String.h"

#include <algorithm>
#include <climits>

#include <windows.h>
#include <bcrypt.h>

void SecureRandomBytes(std::uint8_t* ABuffer, std::size_t ACount) {
  std::size_t LDone = 0;
  while (LDone < ACount) {
    // One call fills at most a ULONG's worth.
    const auto LPart = static_cast<ULONG>(std::min<std::size_t>(ACount - LDone, ULONG_MAX));
    const NTSTATUS LStatus = BCryptGenRandom(nullptr, ABuffer + LDone, LPart, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (LStatus < 0) {
      throw Exception(Format(u"The system's random source failed (status %x).",
                             {static_cast<std::int64_t>(static_cast<std::uint32_t>(LStatus))}));
    }
    LDone += LPart;
  }
}
