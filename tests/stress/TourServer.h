// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every reliability test starts from besides the tour (support::TTempTour): the program's
// server with its real request handler on a free 127.0.0.1 port.
#include "rtl/FileUtils.h"
#include "http/IdHTTPServer.h"
#include "tcp/IdSchedulerOfThread.h"
#include "rtl/String.h"
#include "app/tour/TourServer.h"
#include "support/ProcessCounts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace stress {

// Sizes for CI unless LUMARIS_STRESS_FULL=1 asks for the full run by hand.
inline int StressSize(int ACISize, int AFullSize) {
  const char* LFull = std::getenv("LUMARIS_STRESS_FULL");
  return LFull != nullptr && std::string(LFull) == "1" ? AFullSize : ACISize;
}

// A sanitizer's shadow memory and quarantine make resident-size figures meaningless.
constexpr bool UnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The server as the window sets it up, on ports the system picks (127.0.0.1 is the first
// binding). Stopped and joined on
// scope exit.
class TTourServer {
public:
  explicit TTourServer(const std::filesystem::path& ATourFolder)
      : FTourFolder(ExpandFileName(Utf8ToString(ATourFolder.string()))) {
    FServer.SetDefaultPort(0);
    SetUpTourServer(FServer, {.Folder = FTourFolder});
    Start();
  }
  ~TTourServer() { Stop(); }
  TTourServer(const TTourServer&) = delete;
  TTourServer& operator=(const TTourServer&) = delete;

  // The binding keeps the port the system gave it, so a restart listens on the same one
  // while it is free.
  void Start() { StartTourServer(FServer); }
  void Stop() { support::StopWithin(FServer); }

  std::uint16_t Port() { return FServer.Bindings().Items(0)->Port(); }
  TIdHTTPServer& Server() { return FServer; }
  int ConnectionCount() { return FServer.Contexts().Count(); }
  // Threads that served a connection and wait for the next; none once the server stopped.
  int IdleThreadCount() {
    auto* LScheduler = dynamic_cast<TIdSchedulerOfThread*>(FServer.Scheduler());
    return LScheduler != nullptr ? static_cast<int>(LScheduler->IdleThreadCount()) : 0;
  }

private:
  const String FTourFolder;
  TIdServer<TIdHTTPServer> FServer;
};

struct TProcessCounts {
  int Threads = 0;
  int Descriptors = 0;
};

// Threads kept for the next connections do not count.
inline TProcessCounts ProcessCounts(TTourServer& AServer) {
  return {support::ThreadCount() - AServer.IdleThreadCount(), support::DescriptorCount()};
}

// The counts of an idle server: no connection held, and the threads that served the last
// ones ended or waiting for the next (a thread leaves the server's list a moment before it
// is gone), which shows as counts that hold still for a while.
inline TProcessCounts SettledCounts(TTourServer& AServer) {
  constexpr int StillReadings = 4;
  constexpr auto ReadingGap = std::chrono::milliseconds(50);
  EXPECT_TRUE(support::WaitUntil([&] { return AServer.ConnectionCount() == 0; }));
  TProcessCounts LLast = ProcessCounts(AServer);
  for (int LStill = 0, LReadings = 0; LStill < StillReadings && LReadings < 200; ++LReadings) {
    std::this_thread::sleep_for(ReadingGap);
    const TProcessCounts LNow = ProcessCounts(AServer);
    LStill = LNow.Threads == LLast.Threads && LNow.Descriptors == LLast.Descriptors ? LStill + 1 : 0;
    LLast = LNow;
  }
  return LLast;
}

// Fails the test unless the process is back at ABefore within the usual wait.
inline void ExpectBackTo(TTourServer& AServer, const TProcessCounts& ABefore) {
  EXPECT_TRUE(support::WaitUntil([&] { return ProcessCounts(AServer).Threads == ABefore.Threads; }))
      << support::ThreadCount() << " threads, " << AServer.IdleThreadCount() << " of them waiting, " << ABefore.Threads
      << " before";
  EXPECT_TRUE(support::WaitUntil([&] { return support::DescriptorCount() == ABefore.Descriptors; }))
      << support::DescriptorCount() << " descriptors, " << ABefore.Descriptors << " before";
}

}  // namespace stress
