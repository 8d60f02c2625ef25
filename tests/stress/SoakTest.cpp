// SPDX-License-Identifier: Apache-2.0
// Thousands of mixed requests from many client threads at once: every answer is the right
// one, and afterwards the process has the threads, descriptors and memory it had before.
#include "support/RawClient.h"
#include "support/TempFolder.h"
#include "TourServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using stress::TTourServer;
using support::TReply;
using support::TTempTour;

constexpr int ClientThreads = 32;
constexpr std::size_t FailuresKept = 10;
constexpr std::int64_t AllowedGrowthBytes = 5 * 1024 * 1024;

struct TMixedRequest {
  std::string Request;
  int Status;
  std::size_t BodySize;
};

// GET, HEAD, POST (with a length and chunked) and methods the program does not serve.
std::vector<TMixedRequest> MixedRequests(const TTempTour& ATour) {
  const std::string LHost = "Host: 127.0.0.1\r\n";
  return {
      {"GET / HTTP/1.1\r\n" + LHost + "\r\n", 200, ATour.SizeOf("index.html")},
      {"GET /tour.js HTTP/1.0\r\n\r\n", 200, ATour.SizeOf("tour.js")},
      {"GET /img/tile.jpg HTTP/1.1\r\n" + LHost + "Accept: image/*\r\n\r\n", 200, TTempTour::TileSize},
      {"GET /img/missing.jpg HTTP/1.1\r\n" + LHost + "\r\n", 404, ATour.SizeOf("404.htm")},
      // A HEAD answer announces the file but carries no body.
      {"HEAD /index.html HTTP/1.1\r\n" + LHost + "\r\n", 200, 0},
      {"POST /form HTTP/1.1\r\n" + LHost +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2",
       501, ATour.SizeOf("501.htm")},
      {"POST /upload HTTP/1.1\r\n" + LHost + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501,
       ATour.SizeOf("501.htm")},
      {"DELETE /index.html HTTP/1.1\r\n" + LHost + "\r\n", 501, ATour.SizeOf("501.htm")},
      {"OPTIONS * HTTP/1.1\r\n" + LHost + "\r\n", 501, ATour.SizeOf("501.htm")},
  };
}

// Sends ACount requests from the mix over AThreads client threads, one connection each;
// answers what went wrong with the first few of them.
std::vector<std::string> RunMix(std::uint16_t APort, const std::vector<TMixedRequest>& AMix, int ACount) {
  std::atomic<int> LNext{0};
  std::mutex LLock;
  std::vector<std::string> LFailures;
  auto LClient = [&] {
    for (int i = LNext++; i < ACount; i = LNext++) {
      const TMixedRequest& LCase = AMix[static_cast<std::size_t>(i) % AMix.size()];
      const TReply LReply = support::Exchange(APort, LCase.Request);
      if (LReply.ServerClosed() && LReply.Status() == LCase.Status && LReply.Body().size() == LCase.BodySize) {
        continue;
      }
      const std::lock_guard<std::mutex> LGuard(LLock);
      if (LFailures.size() < FailuresKept) {
        LFailures.push_back("request " + std::to_string(i) + " (" + LCase.Request.substr(0, LCase.Request.find('\r')) +
                            "): status " + std::to_string(LReply.Status()) + ", " +
                            std::to_string(LReply.Body().size()) + " body bytes, closed " +
                            (LReply.ServerClosed() ? "yes" : "no"));
      }
    }
  };
  std::vector<std::thread> LThreads;
  for (int i = 0; i < ClientThreads; ++i) {
    LThreads.emplace_back(LClient);
  }
  // Each request has the usual wait, and each client makes its share of them in turn.
  const int LRequestsPerClient = (ACount + ClientThreads - 1) / ClientThreads;
  for (std::thread& LThread : LThreads) {
    support::JoinWithin(LThread, support::DefaultWait * LRequestsPerClient);
  }
  return LFailures;
}

TEST(stress, SoakOfMixedRequestsLeavesNoThreadDescriptorOrMemoryBehind) {
  const int LRequests = stress::StressSize(5000, 100000);
  TTempTour LTour;
  TTourServer LServer(LTour.Folder());
  const std::vector<TMixedRequest> LMix = MixedRequests(LTour);

  // A first round lets the allocator and the thread-stack cache reach their working size,
  // so that what remains to be seen afterwards is what the requests themselves leave.
  ASSERT_EQ(RunMix(LServer.Port(), LMix, 20 * ClientThreads), std::vector<std::string>{});
  const stress::TProcessCounts LBefore = stress::SettledCounts(LServer);
  const std::int64_t LResidentBefore = support::ResidentBytes();

  EXPECT_EQ(RunMix(LServer.Port(), LMix, LRequests), std::vector<std::string>{});

  EXPECT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == 0; }));
  stress::ExpectBackTo(LServer, LBefore);
  if (!stress::UnderSanitizer && support::ResidentSizeIsTheProgramsOwn()) {
    EXPECT_LT(support::ResidentBytes() - LResidentBefore, AllowedGrowthBytes)
        << "resident size went from " << LResidentBefore << " to " << support::ResidentBytes() << " bytes";
  }
}

}  // namespace
