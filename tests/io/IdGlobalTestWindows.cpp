// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include "rtl/DateTime.h"
#include "rtl/StringWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

// Stamps a temporary file with a known UTC write time and expects the same moment back as local
// time, milliseconds included, then 0 for the deleted file and for an empty name.
TEST(IdGlobal, FileModificationTimeIsLocal) {
  wchar_t LFolder[MAX_PATH + 1];
  wchar_t LName[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, LFolder), 0u);
  ASSERT_NE(GetTempFileNameW(LFolder, L"idg", 0, LName), 0u);
  const String LFileName = FromWide(LName);
  // GetTempFileNameW has already created the file, so it is opened as existing. The handle shares
  // nothing and must be closed before the file can be deleted.
  HANDLE LFile = CreateFileW(LName, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(LFile, INVALID_HANDLE_VALUE);
  // 1700000000.250 seconds after 1970, in 100-nanosecond units from 1601.
  const std::uint64_t LTicks = 1700000000ull * 10000000 + 2500000 + 116444736000000000ull;
  const FILETIME LTime{static_cast<DWORD>(LTicks & 0xFFFFFFFFu), static_cast<DWORD>(LTicks >> 32)};
  ASSERT_TRUE(SetFileTime(LFile, nullptr, nullptr, &LTime));
  CloseHandle(LFile);
  EXPECT_DOUBLE_EQ(FileModificationTime(LFileName), UnixTimeToLocalDateTime(1700000000, 250));
  DeleteFileW(LName);
  EXPECT_EQ(FileModificationTime(LFileName), 0);
  EXPECT_EQ(FileModificationTime(u""), 0);
}
