// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include "rtl/DateTime.h"

#include <sys/stat.h>

// Takes the last write time from stat as local time; an empty name or a failed stat answers 0.
TDateTime FileModificationTime(const String& AFileName) {
  struct stat LInfo {};
  if (AFileName.empty() || stat(StringToUtf8(AFileName).c_str(), &LInfo) != 0) return 0;
  return UnixTimeToLocalDateTime(LInfo.st_mtim.tv_sec, static_cast<int>(LInfo.st_mtim.tv_nsec / 1000000));
}
