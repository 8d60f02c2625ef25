// SPDX-License-Identifier: Apache-2.0
#include "rtl/FileUtils.h"
#include "rtl/Streams.h"

#include "StreamsTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// Checks TMemoryStream on its own and, through it, the reading, writing, seeking and copying that
// streams share. Each test fills a stream with Pattern bytes, moves the position and compares what
// comes back. Read and ReadBytes may return fewer bytes than asked, while ReadBuffer and a counted
// CopyFrom raise when the source runs short.
TEST(StreamsTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream L;
  const TIdBytes LData = Pattern(10);
  EXPECT_EQ(L.WriteBytes(LData, 0, 10), 10);
  EXPECT_EQ(L.Size(), 10);
  EXPECT_EQ(L.Position(), 10);
  EXPECT_EQ(L.Seek(-4, soEnd), 6);
  TIdBytes LRead(10, 0xEE);
  // Offset 2, count 8: the bytes land at index 2 to 5 and the rest of the buffer is not compared.
  EXPECT_EQ(L.ReadBytes(LRead, 2, 8), 4);  // only 4 left
  EXPECT_EQ(TIdBytes(LRead.begin() + 2, LRead.begin() + 6), TIdBytes(LData.begin() + 6, LData.end()));
  EXPECT_EQ(L.Read(LRead.data(), 1), 0);
  EXPECT_EQ(L.Seek(-3, soCurrent), 7);
  EXPECT_THROW(L.Seek(-1, soBeginning), EStreamError);
  // The refused seek left the position alone.
  EXPECT_EQ(L.Position(), 7);
  EXPECT_THROW(L.ReadBytes(LRead, 7, 4), EStreamError);  // range outside the buffer
}

TEST(StreamsTest, MemoryStreamGrowsOverAGapAndShrinks) {
  TMemoryStream L;
  L.SetPosition(5);
  EXPECT_EQ(L.Size(), 0);
  const std::uint8_t LByte = 0xAB;
  // Writing at 5 in an empty stream fills the five bytes before it with zeros.
  L.WriteBuffer(&LByte, 1);
  EXPECT_EQ(Contents(L), (TIdBytes{0, 0, 0, 0, 0, 0xAB}));
  L.SetSize(3);
  // Shrinking pulls the position back from 6 to the new end.
  EXPECT_EQ(L.Position(), 3);
  L.SetSize(4);
  EXPECT_EQ(Contents(L), (TIdBytes{0, 0, 0, 0}));
  L.Clear();
  EXPECT_EQ(L.Size(), 0);
  EXPECT_EQ(L.Position(), 0);
}

TEST(StreamsTest, ShortTransfersRaiseReadError) {
  TMemoryStream L;
  const TIdBytes LData = Pattern(3);
  L.WriteBuffer(LData.data(), 3);
  L.SetPosition(1);
  TIdBytes LOut(3);
  // Two bytes remain from position 1, one fewer than asked.
  EXPECT_EQ(ExceptionMessage([&] { L.ReadBuffer(LOut.data(), 3); }), u"Stream read error");
  L.SetPosition(0);
  L.ReadBuffer(LOut.data(), 3);
  EXPECT_EQ(LOut, LData);
}

TEST(StreamsTest, CopyFromTakesTheWholeSourceOrACount) {
  const TIdBytes LData = Pattern(200000);  // several copy blocks
  TMemoryStream LSource;
  LSource.WriteBuffer(LData.data(), static_cast<std::int64_t>(LData.size()));  // now at the end
  TMemoryStream LWhole;
  EXPECT_EQ(LWhole.CopyFrom(&LSource, 0), 200000);
  EXPECT_EQ(Contents(LWhole), LData);

  // A positive count copies from the current position and does not rewind.
  LSource.SetPosition(150000);
  TMemoryStream LPart;
  EXPECT_EQ(LPart.CopyFrom(&LSource, 50000), 50000);
  EXPECT_EQ(Contents(LPart), TIdBytes(LData.begin() + 150000, LData.end()));

  LSource.SetPosition(199999);
  // One byte is left for a count of two.
  EXPECT_THROW(LPart.CopyFrom(&LSource, 2), EReadError);
}
