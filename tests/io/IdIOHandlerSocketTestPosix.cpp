// SPDX-License-Identifier: Apache-2.0
// The socket I/O handler on real loopback connections: the server end is accepted the way
// the server does it, the peer is a plain socket the test controls.
#include "io/IdException.h"
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "support/ThreadStatePosix.h"
#include "support/Wait.h"

#include "IOHandlerSocketTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The tests drive the fixture's FHandler from one end and steer the peer from the other: the peer
// sends, reads late, closes, resets or stays silent to bring about one particular outcome. Where
// both ends have to move at once, one of them runs on a second thread, and waits with a limit keep
// a hang from stalling the run.
class IdIOHandlerSocket : public TIOHandlerSocketFixture {};

// I * 7 alone repeats every 256 bytes, which would hide a lost or doubled block of that size. The
// slow term I / 251 shifts each round: byte 0 is 0, byte 256 is 1.
std::string Pattern(std::size_t ASize) {
  std::string LData(ASize, '\0');
  for (std::size_t I = 0; I < ASize; ++I) {
    LData[I] = static_cast<char>((I * 7 + I / 251) & 0xFF);
  }
  return LData;
}

TEST_F(IdIOHandlerSocket, LargeWriteReachesASlowReaderComplete) {
  // A send buffer far smaller than the megabyte forces the write to go out in many parts.
  FHandler.Binding()->SetSockOpt(SOL_SOCKET, SO_SNDBUF, 4096);
  const std::string LData = Pattern(1024 * 1024);
  // Taken before the lambda starts, because inside it the id would be the reader's.
  const int LWriter = support::SystemThreadId();
  auto LReceived = std::async(std::launch::async, [&] {
    // The writer blocks once the send buffer is full; only then does the reader begin.
    support::WaitUntilBlocked(LWriter);
    return PeerReceive(LData.size());
  });
  FHandler.Write(TIdBytes(LData.begin(), LData.end()));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both megabyte strings.
  EXPECT_TRUE(support::ResultWithin(LReceived) == LData);
}

TEST_F(IdIOHandlerSocket, LinesAndHeaderBlockFromThePeer) {
  PeerSend("GET / HTTP/1.1\r\nHost: localhost\r\n");
  PeerSend("Accept: */*\r\n\r\n");
  EXPECT_EQ(FHandler.ReadLn(), u"GET / HTTP/1.1");
  TStringList LHeaders;
  // The request line is already consumed, so the capture takes the two header lines and stops at
  // the empty one.
  FHandler.Capture(&LHeaders, u"", false);
  EXPECT_EQ(LHeaders.Count(), 2);
  FHandler.WriteLn(u"HTTP/1.1 200 OK");
  EXPECT_EQ(PeerReceive(17), "HTTP/1.1 200 OK\r\n");
}

TEST_F(IdIOHandlerSocket, PeerCloseLeavesUnreadBytesReadable) {
  PeerSend("abc");
  ClosePeer();
  try {
    // The three bytes have no line end, so the read needs more data and meets the close instead.
    FHandler.ReadLn();
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& E) {
    EXPECT_STREQ(E.what(), "Connection Closed Gracefully.");
  }
  EXPECT_TRUE(FHandler.ClosedGracefully());
  EXPECT_FALSE(FHandler.BindingAllocated());  // the disconnect check closed the socket
  // Unread bytes keep the handler connected even though its socket is closed. Taking them out
  // empties the buffer, and only then does Connected turn false.
  EXPECT_TRUE(FHandler.Connected());
  EXPECT_EQ(FHandler.InputBufferAsString(), u"abc");
  EXPECT_FALSE(FHandler.Connected());
  EXPECT_THROW(FHandler.WriteLn(u"late"), EIdConnClosedGracefully);
}

TEST_F(IdIOHandlerSocket, ResetRaisesTheSystemErrorAndKeepsTheBuffer) {
  PeerSend("ab");
  // A reset can discard bytes still queued in the kernel, so these two are first moved into the
  // handler's own buffer.
  ASSERT_EQ(FHandler.FillInputBuffer(true, 5000, true), 2);
  ResetPeer();
  try {
    FHandler.ReadLn();
    FAIL() << "no exception";
  } catch (const EIdSocketError& E) {
    EXPECT_EQ(E.LastError(), ECONNRESET);
    // Searching backwards from position 0 is a prefix test; the system's wording after the number
    // is left open.
    EXPECT_EQ(std::string(E.what()).rfind("Socket Error # " + std::to_string(ECONNRESET) + "\r\n", 0), 0u);
  }
  EXPECT_FALSE(FHandler.ClosedGracefully());
  EXPECT_EQ(FHandler.InputBuffer()->Size(), 2);
}

TEST_F(IdIOHandlerSocket, EndlessLineIsRefusedWithoutWaitingForItsEnd) {
  PeerSend(std::string(20000, 'a'));  // no LF, connection left open
  EXPECT_THROW(FHandler.ReadLn(), EIdReadLnMaxLineLengthExceeded);
  // The read stops as soon as the limit is exceeded, so the buffer can overshoot 16384 by one
  // receive at most.
  EXPECT_LE(FHandler.InputBuffer()->Size(), 16384 + FHandler.RecvBufferSize());
}

TEST_F(IdIOHandlerSocket, CaptureLineLimit) {
  PeerSend("a: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n");
  FHandler.SetMaxCapturedLines(3);
  TStringList LHeaders;
  EXPECT_THROW(FHandler.Capture(&LHeaders, u"", false), EIdMaxCaptureLineExceeded);
  // The line that breaks the limit is added before the exception is raised, hence four lines with
  // a limit of three.
  EXPECT_EQ(LHeaders.Count(), 4);
}

TEST_F(IdIOHandlerSocket, ReadTimeouts) {
  FHandler.SetReadTimeout(200);
  // A line read that times out returns empty text and sets a flag, while ReadBytes below raises.
  EXPECT_EQ(FHandler.ReadLn(), u"");
  EXPECT_TRUE(FHandler.ReadLnTimedout());
  TIdBytes LBytes;
  try {
    FHandler.ReadBytes(LBytes, 1);
    FAIL() << "no exception";
  } catch (const EIdReadTimeout& E) {
    EXPECT_STREQ(E.what(), "Read timed out.");
  }
}

TEST_F(IdIOHandlerSocket, LineTimeoutBoundsTheWholeLineWhileBytesTrickle) {
  std::atomic<bool> LStop{false};
  std::thread LTrickle([&] {
    for (int I = 0; I < 60 && !LStop; ++I) {  // at most 6 seconds
      FPeer.SendAll("a", 1, Deadline());      // the handler may have gone by then
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto LStart = TClock::now();
  // A byte arrives about every 100 milliseconds, so a time-out restarted by each byte would not
  // fire until the trickle ends after 6 seconds. The bound of 5 seconds below tells the two apart.
  const String LLine = FHandler.ReadLn(u"\n", 500);
  const auto LElapsed = TClock::now() - LStart;
  LStop = true;
  support::JoinWithin(LTrickle);
  EXPECT_EQ(LLine, u"");
  EXPECT_TRUE(FHandler.ReadLnTimedout());
  EXPECT_LT(LElapsed, 5s);                       // ended by the line's time-out, not by the trickle
  EXPECT_GT(FHandler.InputBuffer()->Size(), 0);  // the partial line stays buffered
}

TEST_F(IdIOHandlerSocket, CloseFromAnotherThreadEndsABlockedRead) {
  std::atomic<int> LReader{0};
  auto LRead = std::async(std::launch::async, [&] {
    LReader = support::SystemThreadId();
    try {
      FHandler.ReadLn();
      return std::string("returned");
    } catch (const EIdException&) {
      return std::string("raised");
    }
  });
  // The socket may be closed only after the reader has published its id and is blocked in the
  // read; closed earlier, the test would not cover a read in progress.
  EXPECT_TRUE(support::WaitUntil([&] { return LReader != 0; }));
  EXPECT_TRUE(support::WaitUntilBlocked(LReader));
  FHandler.Binding()->CloseSocket();
  EXPECT_EQ(support::ResultWithin(LRead, 10s), "raised");
}

TEST_F(IdIOHandlerSocket, WritingToAPeerThatHasGoneRaises) {
  ResetPeer();
  const TIdBytes LBlock(65536, 'x');
  bool LRaised = false;
  // The first writes may still be accepted, so the loop goes on until the error shows. Which of
  // the two codes arrives depends on how the system reports the reset.
  for (int I = 0; I < 100 && !LRaised; ++I) {
    try {
      FHandler.Write(LBlock);
    } catch (const EIdSocketError& E) {
      LRaised = true;
      EXPECT_TRUE(E.LastError() == EPIPE || E.LastError() == ECONNRESET) << E.LastError();
    }
  }
  EXPECT_TRUE(LRaised);
}

// The parameter is passed on as the second argument of WriteFile: true asks for the kernel path,
// false for the copy in blocks.
class IdIOHandlerSocketFile : public IdIOHandlerSocket, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    IdIOHandlerSocket::SetUp();
    // CTest runs the cases in parallel processes: each needs a file of its own.
    FFileName = ::testing::TempDir() + "lumaris_io_socketfile_" + std::to_string(::getpid()) + ".bin";
    // The odd 17 bytes make the last block a partial one.
    FContent = Pattern(3 * 1024 * 1024 + 17);
    std::ofstream(FFileName, std::ios::binary) << FContent;
  }
  void TearDown() override {
    std::remove(FFileName.c_str());
    IdIOHandlerSocket::TearDown();
  }

  std::string FFileName;
  std::string FContent;
};

TEST_P(IdIOHandlerSocketFile, WriteFileSendsTheFileByteExact) {
  // Only the block-copy path reports write progress; the kernel path bypasses it.
  int LWorkReports = 0;
  FHandler.SetOnWork([&](TComponent*, TWorkMode, std::int64_t) { ++LWorkReports; });
  // The receiver must already be reading, since WriteFile would block once the socket's buffers
  // are full.
  auto LReceived = std::async(std::launch::async, [&] { return PeerReceive(FContent.size()); });
  EXPECT_EQ(FHandler.WriteFile(Utf8ToString(FFileName), GetParam()), static_cast<std::int64_t>(FContent.size()));
  EXPECT_TRUE(support::ResultWithin(LReceived) == FContent);
  EXPECT_EQ(LWorkReports == 0, GetParam());
  // A missing file is reported as 0 bytes sent, not as an exception.
  EXPECT_EQ(FHandler.WriteFile(Utf8ToString(FFileName + ".missing"), GetParam()), 0);
}

TEST_P(IdIOHandlerSocketFile, WriteFileToAPeerThatHasGoneRaises) {
  ResetPeer();
  // Several rounds: the first may still fit in the socket's buffers.
  bool LRaised = false;
  for (int I = 0; I < 20 && !LRaised; ++I) {
    try {
      FHandler.WriteFile(Utf8ToString(FFileName), GetParam());
    } catch (const EIdSocketError&) {
      LRaised = true;
    }
  }
  EXPECT_TRUE(LRaised);
}

// Runs once, outside the parameter sets, so GetParam must not be called here or in the fixture's
// SetUp and TearDown.
TEST_F(IdIOHandlerSocketFile, FileStreamGoesOutFromItsPositionAndEndsAtItsEnd) {
  TFileStream LStream(Utf8ToString(FFileName), fmOpenRead);
  std::int64_t LReported = 0;
  FHandler.SetOnWork([&](TComponent*, TWorkMode, std::int64_t ACount) { LReported = ACount; });
  constexpr std::int64_t Skip = 1000;
  const std::string LTail = FContent.substr(Skip);

  // 0: the whole stream from its start, whatever its position.
  LStream.SetPosition(Skip);
  auto LWhole = std::async(std::launch::async, [&] { return PeerReceive(FContent.size()); });
  FHandler.Write(&LStream, 0);
  EXPECT_TRUE(support::ResultWithin(LWhole) == FContent);
  EXPECT_EQ(LStream.Position(), LStream.Size());
  EXPECT_EQ(LReported, static_cast<std::int64_t>(FContent.size()));

  // Negative: from the position to the end.
  LStream.SetPosition(Skip);
  auto LRest = std::async(std::launch::async, [&] { return PeerReceive(LTail.size()); });
  FHandler.Write(&LStream, -1);
  EXPECT_TRUE(support::ResultWithin(LRest) == LTail);
  EXPECT_EQ(LStream.Position(), LStream.Size());

  // More than the file holds: what there is goes out, then the shortfall raises.
  LStream.SetPosition(Skip);
  auto LShort = std::async(std::launch::async, [&] { return PeerReceive(LTail.size()); });
  // Exactly one byte more than the rest of the file is requested. The receiver still gets the
  // whole tail, so the shortfall is noticed only after sending.
  EXPECT_THROW(FHandler.Write(&LStream, static_cast<std::int64_t>(LTail.size()) + 1), EIdNoDataToRead);
  EXPECT_TRUE(support::ResultWithin(LShort) == LTail);
}

// Runs each TEST_P case twice, once for each path.
INSTANTIATE_TEST_SUITE_P(TransferFile, IdIOHandlerSocketFile, ::testing::Bool());

}  // namespace
