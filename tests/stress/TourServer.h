#pragma once
// What every reliability test starts from: a tour folder of real files in a fresh temporary
// folder, with a secret file beside it that no answer may ever carry, and the program's server
// with its real request handler on a free 127.0.0.1 port.
#include "../tcp/LoopbackClient.h"
#include "rtl/FileUtils.h"
#include "http/IdHTTPServer.h"
#include "tcp/IdSchedulerOfThread.h"
#include "rtl/String.h"
#include "app/TourServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>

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

// Resident size of this process in bytes (VmRSS).
inline std::int64_t ResidentBytes() {
  std::ifstream LStatus("/proc/self/status");
  std::string LLine;
  while (std::getline(LStatus, LLine)) {
    if (LLine.rfind("VmRSS:", 0) == 0) {
      return std::stoll(LLine.substr(6)) * 1024;
    }
  }
  return -1;
}

// Every connection costs a descriptor on each side; the soft limit goes up to the hard one.
inline void RaiseDescriptorLimit() {
  rlimit LLimit{};
  if (::getrlimit(RLIMIT_NOFILE, &LLimit) == 0 && LLimit.rlim_cur < LLimit.rlim_max) {
    LLimit.rlim_cur = LLimit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &LLimit);
  }
}

// <temp>/lumaris-stress-XXXXXX/tour with the tour's pages and pictures, and the secret beside it
// twice: in secret.txt and in tour-private/secret.txt (a folder whose name starts with the
// tour's); all removed on scope exit.
class TTempTour {
public:
  static constexpr std::size_t TileSize = 100 * 1024;
  static constexpr std::size_t PanoramaSize = 4 * 1024 * 1024;
  static constexpr const char* SecretText = "LUMARIS-SECRET-6c1f0e9a-never-served";

  TTempTour() {
    std::string LTemplate = (std::filesystem::temp_directory_path() / "lumaris-stress-XXXXXX").string();
    FRoot = ::mkdtemp(LTemplate.data());
    FFolder = FRoot / "tour";
    std::filesystem::create_directories(FFolder / "img");
    Write(FFolder / "index.html", "<!DOCTYPE html><html><body><h1>Tour</h1><script src=\"tour.js\"></script></body></html>\n");
    Write(FFolder / "404.htm", "<html><body>Not found in this tour.</body></html>\n");
    Write(FFolder / "501.htm", "<html><body>Not implemented here.</body></html>\n");
    Write(FFolder / "tour.js", "document.body.dataset.rendered = 'yes';\n");
    Write(FFolder / "img" / "tile.jpg", Pattern(TileSize));
    Write(FFolder / "panorama.jpg", Pattern(PanoramaSize));
    Write(FRoot / "secret.txt", SecretText);
    std::filesystem::create_directories(FRoot / "tour-private");
    Write(FRoot / "tour-private" / "secret.txt", SecretText);
  }
  ~TTempTour() {
    std::error_code LIgnored;
    std::filesystem::remove_all(FRoot, LIgnored);
  }
  TTempTour(const TTempTour&) = delete;
  TTempTour& operator=(const TTempTour&) = delete;

  const std::filesystem::path& Folder() const { return FFolder; }
  std::size_t SizeOf(const std::string& ADocument) const {
    return static_cast<std::size_t>(std::filesystem::file_size(FFolder / ADocument));
  }

private:
  static void Write(const std::filesystem::path& AFile, const std::string& AContent) {
    std::ofstream(AFile, std::ios::binary) << AContent;
  }
  // Bytes that cannot be mistaken for a page or for the secret.
  static std::string Pattern(std::size_t ASize) {
    std::string LBytes(ASize, '\0');
    for (std::size_t i = 0; i < ASize; ++i) {
      LBytes[i] = static_cast<char>('a' + i % 23);
    }
    return LBytes;
  }

  std::filesystem::path FRoot;
  std::filesystem::path FFolder;
};

// The server as the window sets it up, on ports the system picks (127.0.0.1 is the first
// binding). Stopped and joined on
// scope exit.
class TTourServer {
public:
  explicit TTourServer(const std::filesystem::path& ATourFolder)
      : FTourFolder(ExpandFileName(Utf8ToString(ATourFolder.string()))) {
    FServer.SetDefaultPort(0);
    SetUpTourServer(FServer, FTourFolder);
    Start();
  }
  ~TTourServer() { Stop(); }
  TTourServer(const TTourServer&) = delete;
  TTourServer& operator=(const TTourServer&) = delete;

  // The binding keeps the port the system gave it, so a restart listens on the same one.
  void Start() { FServer.SetActive(true); }
  void Stop() { FServer.SetActive(false); }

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
  TIdHTTPServer FServer;
};

struct TProcessCounts {
  int Threads = 0;
  int Descriptors = 0;
};

// Threads kept for the next connections do not count.
inline TProcessCounts ProcessCounts(TTourServer& AServer) {
  return {loopback::ThreadCount() - AServer.IdleThreadCount(), loopback::DescriptorCount()};
}

// The counts of an idle server: no connection held, and the threads that served the last
// ones ended or waiting for the next (a thread leaves the server's list a moment before it
// is gone), which shows as counts that hold still for a while.
inline TProcessCounts SettledCounts(TTourServer& AServer) {
  constexpr int StillReadings = 4;
  constexpr auto ReadingGap = std::chrono::milliseconds(50);
  EXPECT_TRUE(loopback::WaitUntil([&] { return AServer.ConnectionCount() == 0; }));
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
  EXPECT_TRUE(loopback::WaitUntil([&] { return ProcessCounts(AServer).Threads == ABefore.Threads; }))
      << loopback::ThreadCount() << " threads, " << AServer.IdleThreadCount() << " of them waiting, "
      << ABefore.Threads << " before";
  EXPECT_TRUE(loopback::WaitUntil([&] { return loopback::DescriptorCount() == ABefore.Descriptors; }))
      << loopback::DescriptorCount() << " descriptors, " << ABefore.Descriptors << " before";
}

}  // namespace stress
