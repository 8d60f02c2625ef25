// SPDX-License-Identifier: Apache-2.0
// The test programs' entry on Windows: GoogleTest's run, then the process ends at once. Under
// wine a test program could hang in its own end after its summary (test_tcp.exe, about one run
// in three, with every test passed and every thread of the server joined); once the output is
// out, nothing of the program is left to run, so it ends without the system's exit steps.
#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int LResult = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(LResult));
  return LResult;
}
