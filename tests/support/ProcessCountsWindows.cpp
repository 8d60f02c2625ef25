#include "support/ProcessCounts.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <thread>

namespace support {

int ThreadCount() {
  static const bool LRuntimeSettled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)LRuntimeSettled;
  const HANDLE LSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (LSnapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const DWORD LProcess = GetCurrentProcessId();
  int LCount = 0;
  THREADENTRY32 LEntry{};
  LEntry.dwSize = sizeof LEntry;
  for (BOOL LMore = Thread32First(LSnapshot, &LEntry); LMore; LMore = Thread32Next(LSnapshot, &LEntry)) {
    LCount += LEntry.th32OwnerProcessID == LProcess ? 1 : 0;
  }
  CloseHandle(LSnapshot);
  return LCount;
}

int DescriptorCount() {
  DWORD LCount = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &LCount) ? static_cast<int>(LCount) : -1;
}

std::int64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS LCounters{};
  LCounters.cb = sizeof LCounters;
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &LCounters, sizeof LCounters)
             ? static_cast<std::int64_t>(LCounters.WorkingSetSize)
             : -1;
}

void RaiseDescriptorLimit() {}

}  // namespace support
