// SPDX-License-Identifier: Apache-2.0
// Clients that reset the connection while a large file is still being sent to them: each
// connection ends on its own, nothing is left behind, and the server goes on serving.
#include "support/RawClient.h"
#include "support/TempFolder.h"
#include "TourServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using stress::TTourServer;
using support::TRawClient;
using support::TReply;
using support::TTempTour;

constexpr int ClientThreads = 8;
// Far less than the panorama, so the server is always in the middle of sending it.
constexpr std::size_t BytesReadBeforeReset = 64 * 1024;

TEST(stress, ClientsThatResetMidResponseLeaveTheServerServing) {
  const int LResets = stress::StressSize(200, 1000);
  TTempTour LTour;
  TTourServer LServer(LTour.Folder());
  ASSERT_EQ(support::Exchange(LServer.Port(), "GET / HTTP/1.0\r\n\r\n").Status(), 200);
  const stress::TProcessCounts LBefore = stress::SettledCounts(LServer);

  std::atomic<int> LNext{0};
  std::atomic<int> LMidResponse{0};
  auto LResetter = [&] {
    while (LNext++ < LResets) {
      TRawClient LClient(LServer.Port(), {.ReceiveBuffer = TRawClient::SmallReceiveBuffer});
      if (LClient.Send("GET /panorama.jpg HTTP/1.1\r\nHost: localhost\r\n\r\n") &&
          LClient.ReadAtLeast(BytesReadBeforeReset)) {
        ++LMidResponse;
      }
      LClient.ResetOnClose();
    }
  };
  std::vector<std::thread> LThreads;
  for (int i = 0; i < ClientThreads; ++i) {
    LThreads.emplace_back(LResetter);
  }
  for (std::thread& LThread : LThreads) {
    support::JoinWithin(LThread);
  }
  EXPECT_EQ(LMidResponse.load(), LResets);

  EXPECT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == 0; }))
      << LServer.ConnectionCount() << " connections left";
  stress::ExpectBackTo(LServer, LBefore);

  const TReply LReply = support::Exchange(LServer.Port(), "GET /panorama.jpg HTTP/1.0\r\n\r\n");
  EXPECT_EQ(LReply.Status(), 200);
  EXPECT_EQ(LReply.Body().size(), TTempTour::PanoramaSize);
}

}  // namespace
