// SPDX-License-Identifier: Apache-2.0
// Connections per second through the TCP server: each connection is accepted, served by a
// step that writes one line and closes, on a thread of its own. Clients on loopback.
#include "tcp/IdCustomTCPServer.h"
#include "io/IdIOHandler.h"
#include "tcp/IdSchedulerOfThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every run is bounded in count; the time limit stops a run that has gone wrong.
constexpr int ConnectionsPerRun = 3000;
constexpr int SecondsPerRunLimit = 60;

TIdCustomTCPServer& Server() {
  static std::unique_ptr<TIdCustomTCPServer> LServer = [] {
    auto L = std::make_unique<TIdServer<TIdCustomTCPServer>>();
    L->SetDefaultPort(0);
    L->SetOnExecute([](TIdContext* AContext) {
      AContext->Connection()->IOHandler()->WriteLn(u"ready");
      AContext->Connection()->Disconnect();
    });
    L->SetActive(true);
    return L;
  }();
  return *LServer;
}

// Connects, reads the reply to its end, closes; false on any failure.
bool OneConnection(std::uint16_t APort) {
  const int LSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (LSocket < 0) {
    return false;
  }
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_port = htons(APort);
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool LOk = ::connect(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
  char LBuffer[64];
  ssize_t LTotal = 0;
  while (LOk) {
    const ssize_t LCount = ::recv(LSocket, LBuffer, sizeof LBuffer, 0);
    LOk = LCount >= 0;
    if (LCount <= 0) {
      break;
    }
    LTotal += LCount;
  }
  ::close(LSocket);
  return LOk && LTotal == 7;  // "ready\r\n"
}

void BM_ConnectReplyClose(benchmark::State& AState) {
  const std::uint16_t LPort = Server().Bindings().Items(0)->Port();
  const auto LStart = std::chrono::steady_clock::now();
  for (auto _ : AState) {
    if (!OneConnection(LPort)) {
      AState.SkipWithError("connection failed");
      break;
    }
    if (std::chrono::steady_clock::now() - LStart > std::chrono::seconds(SecondsPerRunLimit)) {
      AState.SkipWithError("time limit reached");
      break;
    }
  }
  AState.SetItemsProcessed(AState.iterations());
  AState.counters["stack_KiB"] =
      benchmark::Counter(static_cast<double>(IdConnectionThreadStackSize / 1024), benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_ConnectReplyClose)->Iterations(ConnectionsPerRun)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConnectReplyClose)
    ->Iterations(ConnectionsPerRun / 4)
    ->Threads(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
