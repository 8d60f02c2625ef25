// SPDX-License-Identifier: Apache-2.0
#include "support/ProcessCounts.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace support {

int ThreadCount() {
  static const bool LRuntimeSettled = [] {
    std::thread([] {}).join();
    // GoogleTest keeps its per-thread state here with a watcher thread for every thread
    // that used it, the main thread's for the whole run; a first trace starts this one's.
    { const testing::ScopedTrace LTrace(__FILE__, __LINE__, ""); }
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

namespace {

// The system's table of open handles (SystemExtendedHandleInformation), one entry per handle.
constexpr ULONG SystemExtendedHandleInformation = 64;
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
// NtQuerySystemInformation, with the information class as the number it is.
using TQuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

struct THandleEntry {
  PVOID Object;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR HandleValue;
  ULONG GrantedAccess;
  USHORT CreatorBackTraceIndex;
  USHORT ObjectTypeIndex;
  ULONG HandleAttributes;
  ULONG Reserved;
};

struct THandleTable {
  ULONG_PTR NumberOfHandles;
  ULONG_PTR Reserved;
  THandleEntry Handles[1];
};

}  // namespace

// The process's handles of the file type: files, sockets, pipes and devices, what a
// descriptor is elsewhere. Threads and the events that locks make on first contention are
// handles too, but not descriptors. Counted in the system's handle table, as wine answers
// GetProcessHandleCount with 0 whatever is open; the file type's number is learnt from a
// handle of the null device opened for the count.
int DescriptorCount() {
  static const auto LQuery = reinterpret_cast<TQuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  const HANDLE LNull =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (LQuery == nullptr || LNull == INVALID_HANDLE_VALUE) {
    return -1;
  }
  std::vector<std::uint8_t> LBuffer(1 << 20);
  LONG LStatus = StatusInfoLengthMismatch;
  for (int LTry = 0; LTry < 8 && LStatus == StatusInfoLengthMismatch; ++LTry) {
    ULONG LLength = 0;
    LStatus = LQuery(SystemExtendedHandleInformation, LBuffer.data(), static_cast<ULONG>(LBuffer.size()), &LLength);
    if (LStatus == StatusInfoLengthMismatch) {
      LBuffer.resize(std::max<std::size_t>(LBuffer.size() * 2, LLength));
    }
  }
  CloseHandle(LNull);
  if (LStatus != 0) {
    return -1;
  }
  const auto* LTable = reinterpret_cast<const THandleTable*>(LBuffer.data());
  const std::span<const THandleEntry> LHandles(LTable->Handles, LTable->NumberOfHandles);
  const ULONG_PTR LProcess = GetCurrentProcessId();
  const auto LNullEntry = std::find_if(LHandles.begin(), LHandles.end(), [&](const THandleEntry& AEntry) {
    return AEntry.UniqueProcessId == LProcess && AEntry.HandleValue == reinterpret_cast<ULONG_PTR>(LNull);
  });
  if (LNullEntry == LHandles.end()) {
    return -1;
  }
  const auto LCount = std::count_if(LHandles.begin(), LHandles.end(), [&](const THandleEntry& AEntry) {
    return AEntry.UniqueProcessId == LProcess && AEntry.ObjectTypeIndex == LNullEntry->ObjectTypeIndex;
  });
  return static_cast<int>(LCount) - 1;  // not the null device's own
}

std::int64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS LCounters{};
  LCounters.cb = sizeof LCounters;
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &LCounters, sizeof LCounters)
             ? static_cast<std::int64_t>(LCounters.WorkingSetSize)
             : -1;
}

bool ResidentSizeIsTheProgramsOwn() {
  // wine's ntdll names its version; Windows' does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

}  // namespace support
