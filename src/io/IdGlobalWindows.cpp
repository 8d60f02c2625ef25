// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include "rtl/DateTime.h"
#include "rtl/StringWindows.h"

#include <windows.h>

// Takes the last write time from the file's attributes and answers it as local time, or 0 for an
// empty name or a failed query.
TDateTime FileModificationTime(const String& AFileName) {
  WIN32_FILE_ATTRIBUTE_DATA LInfo{};
  if (AFileName.empty() || !GetFileAttributesExW(WideText(AFileName), GetFileExInfoStandard, &LInfo)) return 0;
  // FILETIME counts 100-nanosecond units from 1601-01-01 UTC.
  const std::int64_t LTicks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(LInfo.ftLastWriteTime.dwHighDateTime) << 32) | LInfo.ftLastWriteTime.dwLowDateTime);
  const std::int64_t LUnixTicks = LTicks - 116444736000000000;
  // 15000000 ticks give 1 second and 500 milliseconds.
  return UnixTimeToLocalDateTime(LUnixTicks / 10000000, static_cast<int>(LUnixTicks % 10000000 / 10000));
}
