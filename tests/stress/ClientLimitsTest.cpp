// SPDX-License-Identifier: Apache-2.0
// Clients that never end their header block or their body, all at once against the server as
// the window sets it up: each gets its status or its close within the header time-out, and
// what they send is not kept.
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "TourServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using stress::TTourServer;
using support::TRawClient;

using TClock = std::chrono::steady_clock;

constexpr int HeaderTimeoutMs = 2000;
constexpr int EndlessHeaderClients = 20;

struct TOutcome {
  // The status line, when one came before the close.
  std::optional<std::string> StatusLine;
  bool Closed = false;
};

// Sends APrefix, then AEndless over and over (at most ARounds times), and stops at the first
// sign of an answer; then reads the status line and waits for the close.
TOutcome SendWithoutEnd(std::uint16_t APort, const std::string& APrefix, const std::string& AEndless, int ARounds,
                        int AGapMs) {
  TRawClient LClient(APort);
  TOutcome LOutcome;
  if (!LClient.Connected() || !LClient.Send(APrefix)) {
    return LOutcome;
  }
  for (int I = 0; I < ARounds && !LOutcome.StatusLine; ++I) {
    if (!LClient.Send(AEndless)) {
      break;
    }
    LOutcome.StatusLine = LClient.ReadLine(AGapMs);
  }
  if (!LOutcome.StatusLine) {
    LOutcome.StatusLine = LClient.ReadLine();
  }
  LOutcome.Closed = LClient.WaitClosed();
  return LOutcome;
}

TEST(stress, EndlessHeadersAndBodiesGetTheirStatusAndAreNotKept) {
  support::TTempTour LTour;
  TTourServer LServer(LTour.Folder());
  // The tour's own limits, with a header time-out short enough for a test.
  LServer.Stop();
  LServer.Server().SetHeaderTimeout(HeaderTimeoutMs);
  LServer.Start();
  const std::uint16_t LPort = LServer.Port();
  const std::int64_t LResidentBefore = support::ResidentBytes();

  // 16 KB header lines, 1,000 of them at most for each client; a body sent 64 KB at a time,
  // 16 MB at most; a header block trickled a byte every 100 ms.
  const std::string LHeaderLine = "X-Filler: " + std::string(16 * 1024 - 12, 'h') + "\r\n";
  const std::string LBodyPiece(64 * 1024, 'b');
  const std::string LHost = "Host: 127.0.0.1\r\n";
  std::vector<std::future<TOutcome>> LHeaders;
  for (int I = 0; I < EndlessHeaderClients; ++I) {
    LHeaders.push_back(
        std::async(std::launch::async, SendWithoutEnd, LPort, "GET / HTTP/1.1\r\n" + LHost, LHeaderLine, 1000, 0));
  }
  auto LPost =
      std::async(std::launch::async, SendWithoutEnd, LPort,
                 "POST /upload HTTP/1.1\r\n" + LHost + "Content-Length: 1000000000\r\n\r\n", LBodyPiece, 256, 0);
  auto LChunked = std::async(std::launch::async, SendWithoutEnd, LPort,
                             "POST /upload HTTP/1.1\r\n" + LHost + "Transfer-Encoding: chunked\r\n\r\n",
                             "10000\r\n" + LBodyPiece + "\r\n", 256, 0);
  const TClock::time_point LTrickleStart = TClock::now();
  auto LTrickle =
      std::async(std::launch::async, SendWithoutEnd, LPort, "GET / HTTP/1.1\r\n" + LHost + "X-Slow: ", "s", 100, 100);

  // The most the process held while they were at it, read every 20 ms.
  std::int64_t LResidentPeak = LResidentBefore;
  support::WaitUntil([&] {
    LResidentPeak = std::max(LResidentPeak, support::ResidentBytes());
    const auto LReady = [](std::future<TOutcome>& AFuture) {
      return AFuture.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    return std::all_of(LHeaders.begin(), LHeaders.end(), LReady) && LReady(LPost) && LReady(LChunked) &&
           LReady(LTrickle);
  });

  // A client whose unread bytes make the close a reset may lose the status on the way.
  for (auto& LFuture : LHeaders) {
    const TOutcome LOutcome = support::ResultWithin(LFuture);
    EXPECT_TRUE(LOutcome.Closed);
    EXPECT_EQ(LOutcome.StatusLine.value_or("HTTP/1.1 431 Request Header Fields Too Large"),
              "HTTP/1.1 431 Request Header Fields Too Large");
  }
  for (auto* LFuture : {&LPost, &LChunked}) {
    const TOutcome LOutcome = support::ResultWithin(*LFuture);
    EXPECT_TRUE(LOutcome.Closed);
    EXPECT_EQ(LOutcome.StatusLine.value_or("HTTP/1.1 413 Request Entity Too Long"),
              "HTTP/1.1 413 Request Entity Too Long");
  }
  const TOutcome LSlow = support::ResultWithin(LTrickle);
  EXPECT_EQ(LSlow.StatusLine, "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(LSlow.Closed);
  EXPECT_LT(TClock::now() - LTrickleStart, std::chrono::milliseconds(3 * HeaderTimeoutMs));

  if (!stress::UnderSanitizer && LResidentBefore > 0) {
    EXPECT_LT(LResidentPeak - LResidentBefore, 100 * 1024 * 1024)
        << "resident size before: " << LResidentBefore << ", at most: " << LResidentPeak;
  }
  EXPECT_EQ(support::Exchange(LPort, "GET / HTTP/1.0\r\n\r\n").Status(), 200);
}

}  // namespace
