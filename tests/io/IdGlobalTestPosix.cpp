// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/time.h>
#include <unistd.h>

// Gives a temporary file access and modification times 250 milliseconds apart, which shows that
// the modification time is read with its fraction; a missing file and an empty name yield 0.
TEST(IdGlobal, FileModificationTimeIsLocal) {
  char LName[] = "/tmp/idglobal-mtime-XXXXXX";
  const int LHandle = mkstemp(LName);
  ASSERT_GE(LHandle, 0);
  close(LHandle);
  const timeval LTimes[2] = {{1700000000, 0}, {1700000000, 250000}};
  ASSERT_EQ(utimes(LName, LTimes), 0);
  const String LFileName = Utf8ToString(LName);
  EXPECT_DOUBLE_EQ(FileModificationTime(LFileName), UnixTimeToLocalDateTime(1700000000, 250));
  std::remove(LName);
  EXPECT_EQ(FileModificationTime(LFileName), 0);
  EXPECT_EQ(FileModificationTime(u""), 0);
}
