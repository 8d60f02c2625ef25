// SPDX-License-Identifier: Apache-2.0
// The program's server without its window: set up by the window's own set-up function (same
// loopback bindings, settings and tour request handler), so the benchmark measures what a
// user's browser meets.
//
//   lumaris-bench-host <tour folder> <port>
//
// Prints "ready" once it listens, serves until SIGINT or SIGTERM, then stops the server (which
// waits for every connection thread) and exits.
#include "rtl/FileUtils.h"
#include "http/IdHTTPServer.h"
#include "rtl/String.h"
#include "app/tour/TourServer.h"

#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <pthread.h>

namespace {

// The window hands the folder over without a trailing separator.
String TourFolderFromArgument(const char* AArgument) {
  String LFolder = ExpandFileName(Utf8ToString(AArgument));
  while (LFolder.size() > 1 && LFolder.back() == u'/') {
    LFolder.pop_back();
  }
  return LFolder;
}

std::uint16_t PortFromArgument(const std::string& AArgument) {
  std::size_t LEnd = 0;
  const unsigned long LPort = std::stoul(AArgument, &LEnd);
  if (LEnd != AArgument.size() || LPort == 0 || LPort > 65535) {
    throw std::invalid_argument("The port must be a number from 1 to 65535, not '" + AArgument + "'.");
  }
  return static_cast<std::uint16_t>(LPort);
}

// Blocks SIGINT and SIGTERM in every thread started from here on, and waits for one of them.
class TStopSignal {
public:
  TStopSignal() {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSignals, nullptr);
  }
  void Wait() const {
    int LSignal = 0;
    sigwait(&FSignals, &LSignal);
  }

private:
  sigset_t FSignals{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: lumaris-bench-host <tour folder> <port>\n";
    return 2;
  }
  try {
    const String LTourFolder = TourFolderFromArgument(argv[1]);
    if (!DirectoryExists(LTourFolder)) {
      std::cerr << "The tour folder '" << argv[1] << "' does not exist.\n";
      return 2;
    }
    const std::uint16_t LPort = PortFromArgument(argv[2]);
    const TStopSignal LStopSignal;

    TIdServer<TIdHTTPServer> LServer;
    LServer.SetDefaultPort(LPort);
    SetUpTourServer(LServer, {.Folder = LTourFolder});
    StartTourServer(LServer);
    std::cout << "ready" << std::endl;

    LStopSignal.Wait();
    LServer.SetActive(false);
    return 0;
  } catch (const std::exception& E) {
    std::cerr << "lumaris-bench-host: " << E.what() << '\n';
    return 1;
  }
}
