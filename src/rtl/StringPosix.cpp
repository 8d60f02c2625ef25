// SPDX-License-Identifier: Apache-2.0
#include "rtl/String.h"

#include <cstring>

String SysErrorMessage(int AErrorCode) {
  char LBuffer[256];
  // The GNU strerror_r answers a pointer that may or may not be LBuffer.
  return Utf8ToString(strerror_r(AErrorCode, LBuffer, sizeof LBuffer));
}
