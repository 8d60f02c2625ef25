// SPDX-License-Identifier: Apache-2.0
#include "rtl/SecureRandom.h"

#include "rtl/Exception.h"
#include "rtl/String.h"

#include <cerrno>
#include <sys/random.h>

void SecureRandomBytes(std::uint8_t* ABuffer, std::size_t ACount) {
  std::size_t LDone = 0;
  while (LDone < ACount) {
    // Large requests may come back short, and a signal may interrupt the wait for entropy.
    const ssize_t LGot = getrandom(ABuffer + LDone, ACount - LDone, 0);
    if (LGot < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Exception(u"The system's random source failed: " + SysErrorMessage(errno));
    }
    LDone += static_cast<std::size_t>(LGot);
  }
}
