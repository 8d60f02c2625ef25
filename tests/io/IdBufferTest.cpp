// SPDX-License-Identifier: Apache-2.0
#include "io/IdBuffer.h"

#include "io/IdException.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Returns ACount bytes that count up by one from AFirst. With the default start the nth byte holds
// n, so a value peeked in a test tells directly which of the written bytes it is.
TIdBytes Sequence(int ACount, std::uint8_t AFirst = 1) {
  TIdBytes LBytes(static_cast<std::size_t>(ACount));
  std::iota(LBytes.begin(), LBytes.end(), AFirst);
  return LBytes;
}

TEST(IdBuffer, AppendRemovePeekAndStorageGrowth) {
  // The argument is the growth factor, the spare room added when the storage has to grow.
  TIdBuffer LBuffer(4);
  LBuffer.Write(Sequence(10));
  EXPECT_EQ(LBuffer.Size(), 10);
  EXPECT_EQ(LBuffer.Capacity(), 10);  // first append: an exact copy, no spare room

  LBuffer.Remove(3);
  EXPECT_EQ(LBuffer.Size(), 7);
  EXPECT_EQ(LBuffer.PeekByte(0), 4);  // the fourth byte appended
  EXPECT_EQ(LBuffer.PeekByte(6), 10);

  // Growth compacts first, then adds the count plus the growth factor.
  LBuffer.Write(Sequence(5, 11));
  EXPECT_EQ(LBuffer.Size(), 12);
  EXPECT_EQ(LBuffer.Capacity(), 7 + 5 + 4);
  TIdBytes LAll;
  LBuffer.ExtractToBytes(LAll);
  // Bytes 4 to 10 are left from the first write and 11 to 15 come from the second, so the order
  // survived the move to the front.
  EXPECT_EQ(LAll, Sequence(12, 4));
  EXPECT_EQ(LBuffer.Size(), 0);
  EXPECT_EQ(LBuffer.Capacity(), 0);  // emptied: storage released
}

TEST(IdBuffer, HeadBeyondGrowthFactorCompactsAndShrinks) {
  TIdBuffer LBuffer(4);
  LBuffer.Write(Sequence(20));
  LBuffer.Remove(3);
  EXPECT_EQ(LBuffer.Capacity(), 20);  // head 3, not yet past the factor
  LBuffer.Remove(3);
  // Head 6 > 4: unread bytes move to the front and the storage is cut to Size + 4.
  EXPECT_EQ(LBuffer.Capacity(), 14 + 4);
  // Six bytes were removed, so the seventh must now be first, at its new place in the storage.
  EXPECT_EQ(LBuffer.PeekByte(0), 7);
}

TEST(IdBuffer, RemovalCallbackGetsTheCountAskedFor) {
  std::vector<int> LCounts;
  TIdBuffer LBuffer([&](TIdBuffer*, int ACount) { LCounts.push_back(ACount); });
  LBuffer.Write(Sequence(5));
  LBuffer.Remove(2);
  // The callback is told 10, the count asked for, although 3 bytes were left.
  LBuffer.Remove(10);  // more than Size empties it
  EXPECT_EQ(LBuffer.Size(), 0);
  TIdBytes LBytes;
  LBuffer.Write(Sequence(4));
  LBuffer.ExtractToBytes(LBytes, 3);
  // Extracting reports its count just as removing does. The two writes add no entry.
  EXPECT_EQ(LCounts, (std::vector<int>{2, 10, 3}));
}

TEST(IdBuffer, NegativeRemoveTakesEveryUnreadByte) {
  std::vector<int> LCounts;
  TIdBuffer LBuffer([&](TIdBuffer*, int ACount) { LCounts.push_back(ACount); });
  LBuffer.Write(Sequence(5));
  LBuffer.Remove(2);
  // Unlike a count that is too large, a negative one is reported as the number of bytes really
  // taken: 5 written less 2 removed gives 3.
  LBuffer.Remove(-1);
  EXPECT_EQ(LBuffer.Size(), 0);
  EXPECT_EQ(LBuffer.Capacity(), 0);
  EXPECT_EQ(LCounts, (std::vector<int>{2, 3}));
}

TEST(IdBuffer, ExtractingTooMuchRaisesAndKeepsEverything) {
  TIdBuffer LBuffer;
  LBuffer.Write(Sequence(3));
  TIdBytes LBytes;
  try {
    LBuffer.ExtractToBytes(LBytes, 5);
    FAIL() << "no exception";
  } catch (const EIdNotEnoughDataInBuffer& E) {
    // The message names the count asked for and then the count present.
    EXPECT_STREQ(E.what(), "Not enough data in buffer. (5/3)");
  }
  EXPECT_EQ(LBuffer.Size(), 3);
  EXPECT_THROW(LBuffer.ExtractToString(4), EIdNotEnoughDataInBuffer);
  // Zero means no bytes at all and not the whole buffer, so the size below is still 3.
  EXPECT_EQ(LBuffer.ExtractToString(0), u"");
  EXPECT_EQ(LBuffer.Size(), 3);
}

TEST(IdBuffer, ExtractToBytesAppendsOrOverwrites) {
  TIdBuffer LBuffer;
  LBuffer.Write(Sequence(4, 10));
  TIdBytes LBytes{1, 2, 3, 4, 5, 6};
  LBuffer.ExtractToBytes(LBytes, 2, false);  // over the start, never shortened
  EXPECT_EQ(LBytes, (TIdBytes{10, 11, 3, 4, 5, 6}));
  // The first call consumed 10 and 11, so the next two bytes go behind the six already there.
  LBuffer.ExtractToBytes(LBytes, 2, true);
  EXPECT_EQ(LBytes, (TIdBytes{10, 11, 3, 4, 5, 6, 12, 13}));
}

TEST(IdBuffer, IndexOfFindsFromTheHeadAndRefusesBadStarts) {
  TIdBuffer LBuffer;
  EXPECT_EQ(LBuffer.IndexOf(std::uint8_t('x')), -1);  // empty buffer
  LBuffer.Write(String(u"..abc\r\nabc\r\n"));
  // Positions count from the first unread byte. After this the buffer reads "abc", CR LF, "abc",
  // CR LF: the line ends are at 3 and 8, the second "c" is at 7 and the size is 10.
  LBuffer.Remove(2);
  EXPECT_EQ(LBuffer.IndexOf(String(u"\r\n")), 3);
  EXPECT_EQ(LBuffer.IndexOf(String(u"\r\n"), 4), 8);
  EXPECT_EQ(LBuffer.IndexOf(std::uint8_t('c'), 3), 7);
  EXPECT_EQ(LBuffer.IndexOf(String(u"\r\nx")), -1);
  EXPECT_EQ(LBuffer.IndexOf(String(u"\r\n"), 9), -1);  // fewer bytes left than the pattern
  try {
    // A start equal to the size is already invalid; 9 was the last good one. The empty buffer
    // above gave -1 with the default start instead of raising.
    LBuffer.IndexOf(String(u"a"), LBuffer.Size());
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "Buffer start position is invalid.");
  }
  // An empty pattern is refused and does not match everywhere.
  EXPECT_THROW(LBuffer.IndexOf(TIdBytes{}), EIdException);
}

TEST(IdBuffer, PeekByteMisuseMessages) {
  TIdBuffer LBuffer;
  try {
    // An empty buffer has a message of its own, different from the one for an index past the end.
    LBuffer.PeekByte(0);
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "No bytes in buffer.");
  }
  LBuffer.Write(std::uint8_t(7));
  try {
    // With one byte in the buffer, 0 is the only valid index.
    LBuffer.PeekByte(1);
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "Index out of bounds.");
  }
}

TEST(IdBuffer, NumbersTravelInNetworkOrder) {
  TIdBuffer LBuffer;
  LBuffer.Write(std::uint16_t(0x0102));
  LBuffer.Write(std::uint32_t(0x03040506));
  // The numbers take 2, 4 and 8 bytes, so the address starts at 14 and its 16 bytes end at 29. The
  // negative value checks that the sign survives the trip.
  LBuffer.Write(std::int64_t(-2));
  const TIdIPv6Address LAddress{0x2001, 0x0DB8, 0, 0, 0, 0xFF00, 0x0042, 0x8329};
  LBuffer.Write(LAddress);
  EXPECT_EQ(LBuffer.PeekByte(0), 0x01);
  EXPECT_EQ(LBuffer.PeekByte(2), 0x03);
  EXPECT_EQ(LBuffer.PeekByte(14), 0x20);  // each address group high byte first
  EXPECT_EQ(LBuffer.PeekByte(15), 0x01);
  EXPECT_EQ(LBuffer.PeekByte(29), 0x29);
  EXPECT_EQ(LBuffer.ExtractToWord(), 0x0102);
  EXPECT_EQ(LBuffer.ExtractToLongWord(), 0x03040506u);
  EXPECT_EQ(LBuffer.ExtractToInt64(), -2);
  // Written behind the address, so it must come out after it.
  LBuffer.Write(std::uint8_t(0x7F));
  EXPECT_EQ(LBuffer.ExtractToIPv6(), LAddress);
  // An address needs 16 bytes. The failed call must leave the single byte in place for the next
  // line to read.
  EXPECT_THROW(LBuffer.ExtractToIPv6(), EIdNotEnoughDataInBuffer);  // one byte left
  EXPECT_EQ(LBuffer.ExtractToByte(), 0x7F);
  EXPECT_THROW(LBuffer.ExtractToByte(), EIdNotEnoughDataInBuffer);
}

TEST(IdBuffer, TextUsesTheBufferEncodingOrTheDefault) {
  TIdBuffer LBuffer;
  LBuffer.Write(String(u"h\u00e9"));  // default ASCII: é becomes "?"
  EXPECT_EQ(LBuffer.Size(), 2);
  EXPECT_EQ(LBuffer.PeekByte(1), '?');
  LBuffer.Clear();
  // In UTF-8 the accented letter takes two bytes, which makes 3 in all. The same encoding turns
  // them back into text when extracted.
  LBuffer.SetEncoding(TextEncodingOfKind(ekUTF8));
  LBuffer.Write(String(u"h\u00e9"));
  EXPECT_EQ(LBuffer.Size(), 3);
  EXPECT_EQ(LBuffer.ExtractToString(), u"h\u00e9");
}

TEST(IdBuffer, StreamsInAndOut) {
  TMemoryStream LSource;
  const TIdBytes LBytes = Sequence(100);
  LSource.WriteBuffer(LBytes.data(), 100);
  // The byte at position 40 holds 41, so the first write below takes 41 to 50.
  LSource.SetPosition(40);

  TIdBuffer LBuffer;
  LBuffer.Write(&LSource, 10);  // at most 10 from the position
  EXPECT_EQ(LBuffer.Size(), 10);
  EXPECT_EQ(LBuffer.PeekByte(0), 41);
  LBuffer.Write(&LSource, -1);  // the rest
  EXPECT_EQ(LBuffer.Size(), 60);
  // The size grows by 100 to 160, although the position was at the end after the previous write.
  LBuffer.Write(&LSource, 0);  // the whole stream from its start
  EXPECT_EQ(LBuffer.Size(), 160);

  // Drops 41 to 90. What is left is 91 to 100 followed by the second copy, 1 to 100, together 110
  // bytes.
  LBuffer.Remove(50);
  TMemoryStream LDest;
  // Saving copies the unread bytes and keeps them in the buffer, while ExtractToStream below also
  // removes what it writes.
  LBuffer.SaveToStream(&LDest);
  EXPECT_EQ(LDest.Size(), 110);
  EXPECT_EQ(LBuffer.Size(), 110);
  LBuffer.ExtractToStream(&LDest, 10);
  EXPECT_EQ(LDest.Size(), 120);
  // The first byte behind the 110 saved ones, and the first unread byte of the buffer.
  EXPECT_EQ(LDest.Memory()[110], 91);

  TIdBuffer LOther;
  LBuffer.ExtractToIdBuffer(&LOther, 5);
  EXPECT_EQ(LOther.Size(), 5);
  // Bytes 91 to 100 went to the stream, so the second copy starts here.
  EXPECT_EQ(LOther.PeekByte(0), 1);
}

TEST(IdBuffer, CapacityCannotGoBelowSize) {
  TIdBuffer LBuffer;
  LBuffer.Write(Sequence(8));
  LBuffer.Remove(2);
  LBuffer.SetCapacity(100);
  EXPECT_EQ(LBuffer.Capacity(), 100);
  EXPECT_EQ(LBuffer.PeekByte(0), 3);
  try {
    // The limit is the number of unread bytes: 8 written less 2 removed leaves 6, and 5 is below
    // that.
    LBuffer.SetCapacity(5);
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "Capacity cannot be smaller than Size");
  }
}

TEST(IdBuffer, ConstructedFromBytes) {
  const TIdBytes LBytes = Sequence(6);
  // A count of -1 takes all the bytes; a positive one takes that many from the start.
  EXPECT_EQ(TIdBuffer(LBytes, -1).Size(), 6);
  TIdBuffer LPart(LBytes, 4);
  EXPECT_EQ(LPart.Size(), 4);
  EXPECT_EQ(LPart.PeekByte(3), 4);
}

}  // namespace
