// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdTCPConnection.h"

#include "io/IdIOHandlerMemory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its own destruction in a counter that outlives it.
class TCountedIOHandler : public TIdIOHandlerMemory {
public:
  explicit TCountedIOHandler(int& VFreed) : FFreed(VFreed) {}
  ~TCountedIOHandler() override { ++FFreed; }

private:
  int& FFreed;
};

}  // namespace

TEST(IdTCPConnection, HandedOverIOHandlerIsManagedAndFreedOnce) {
  int LFirstFreed = 0;
  int LSecondFreed = 0;
  {
    TIdTCPConnection LConnection;
    auto LFirst = std::make_unique<TCountedIOHandler>(LFirstFreed);
    // The raw pointer is taken before the move because LFirst is null after it; the checks below
    // compare against this address.
    TIdIOHandler* LFirstHandler = LFirst.get();
    LConnection.SetIOHandler(std::move(LFirst));
    EXPECT_TRUE(LConnection.ManagedIOHandler());
    EXPECT_EQ(LConnection.IOHandler(), LFirstHandler);
    EXPECT_EQ(LFirstHandler->WorkTarget(), &LConnection);

    // Replacing a managed handler frees it.
    LConnection.SetIOHandler(std::make_unique<TCountedIOHandler>(LSecondFreed));
    EXPECT_EQ(LFirstFreed, 1);
    EXPECT_EQ(LSecondFreed, 0);
  }
  // Leaving the scope destroys the connection, which frees the handler it still managed. The first
  // count stays at 1, so a replaced handler is not freed a second time.
  EXPECT_EQ(LFirstFreed, 1);
  EXPECT_EQ(LSecondFreed, 1);
}

TEST(IdTCPConnection, BorrowedIOHandlerIsLetGoOrForgotten) {
  int LFreed = 0;
  TIdTCPConnection LConnection;
  TCountedIOHandler LKept(LFreed);
  LConnection.SetIOHandler(&LKept);
  EXPECT_FALSE(LConnection.ManagedIOHandler());
  EXPECT_EQ(LKept.WorkTarget(), &LConnection);
  // Passing null lets the handler go on both sides: its work target is cleared as well, and a
  // count still at 0 shows that a handler given by plain pointer is not deleted.
  LConnection.SetIOHandler(nullptr);
  EXPECT_EQ(LKept.WorkTarget(), nullptr);
  EXPECT_EQ(LFreed, 0);

  // One freed elsewhere is forgotten, and nothing reaches it afterwards.
  auto* LFreedElsewhere = new TCountedIOHandler(LFreed);
  LConnection.SetIOHandler(LFreedElsewhere);
  EXPECT_EQ(LConnection.IOHandler(), LFreedElsewhere);
  // The delete goes straight to the handler with no call on the connection, so the connection has
  // to drop its pointer without being asked.
  delete LFreedElsewhere;
  EXPECT_EQ(LConnection.IOHandler(), nullptr);
  EXPECT_EQ(LConnection.Socket(), nullptr);
  EXPECT_FALSE(LConnection.Connected());
  EXPECT_NO_THROW(LConnection.Disconnect());
}
