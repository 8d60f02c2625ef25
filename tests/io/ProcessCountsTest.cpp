// SPDX-License-Identifier: Apache-2.0
// The test programs' own counts, which the leak checks of the server tests compare: a socket
// and a file are descriptors and a thread is not, and each leaves the count as it closes.
#include "support/ProcessCounts.h"

#include "rtl/Streams.h"
#include "rtl/String.h"
#include "support/Listener.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

TEST(ProcessCounts, SocketsAndFilesAreDescriptorsAndThreadsAreNot) {
  const int LBefore = support::DescriptorCount();
  ASSERT_GE(LBefore, 0);
  {
    support::TListener LListener("127.0.0.1");
    ASSERT_TRUE(LListener.Listening());
    EXPECT_EQ(support::DescriptorCount(), LBefore + 1);

    support::TTempFolder LFolder;
    const std::string LPath = LFolder.Write("counted.txt", "counted").string();
    TFileStream LFile(Utf8ToString(LPath), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(support::DescriptorCount(), LBefore + 2);

    const int LThreads = support::ThreadCount();
    std::promise<void> LGo;
    std::thread LWaiting([LWait = LGo.get_future()]() mutable { LWait.wait(); });
    EXPECT_EQ(support::ThreadCount(), LThreads + 1);
    EXPECT_EQ(support::DescriptorCount(), LBefore + 2);
    LGo.set_value();
    support::JoinWithin(LWaiting);
  }
  EXPECT_EQ(support::DescriptorCount(), LBefore);
}
