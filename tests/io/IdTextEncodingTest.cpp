// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "io/IdException.h"

#include "TextEncodingTestKit.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <latch>
#include <random>
#include <set>
#include <thread>
#include <utility>

// Pins down how the text encodings convert between UTF-16 text and bytes, by comparing exact
// results for chosen inputs. Shared encodings are fetched by kind or code page, and text or bytes
// they cannot represent must become "?" or U+FFFD instead of raising. Bad indexes, counts, arrays
// and code pages do raise, with fixed messages. Further tests cover destinations too small for the
// text and the identity of the shared objects, even when many threads ask for them at once.
TEST(IdTextEncoding, SingleByteEncodingsReplaceWhatTheyCannotHold) {
  const auto LAscii = TextEncodingOfKind(ekASCII);
  const auto L8Bit = TextEncodingOfKind(ek8Bit);
  // U+00E9 lies above 127, so ASCII writes "?", while the 8-bit encoding writes the code unit as
  // the single byte E9.
  EXPECT_EQ(LAscii->GetBytes(String(u"a\u00E9")), Bytes("a?"));
  EXPECT_EQ(L8Bit->GetBytes(String(u"a\u00E9")), Bytes("a\xE9"));
  EXPECT_EQ(Utf8()->GetBytes(String(u"\u00E9")), Bytes("\xC3\xA9"));
  EXPECT_EQ(LAscii->GetString(Bytes("a\xE9")), u"a\uFFFD");
  EXPECT_EQ(L8Bit->GetString(Bytes("a\xE9\xFF")), u"a\u00E9\u00FF");
  // A surrogate pair is two code units, so two "?".
  EXPECT_EQ(LAscii->GetBytes(String(u"\U0001F600")), Bytes("??"));
  EXPECT_EQ(L8Bit->GetBytes(String(u"\U0001F600\u0100")), Bytes("???"));
  EXPECT_TRUE(LAscii->GetIsSingleByte());
  EXPECT_FALSE(Utf8()->GetIsSingleByte());
}

TEST(IdTextEncoding, Utf16OrdersBytesAndDropsAnOddLastByte) {
  const auto LLittle = TextEncodingOfKind(ekUTF16LE);
  const auto LBig = TextEncodingOfKind(ekUTF16BE);
  // The length is given because the expected bytes contain a zero, at which a plain string literal
  // would be cut off.
  EXPECT_EQ(LLittle->GetBytes(String(u"A\u20AC")), Bytes(std::string_view("A\0\xAC\x20", 4)));
  EXPECT_EQ(LBig->GetBytes(String(u"A\u20AC")), Bytes(std::string_view("\0A\x20\xAC", 4)));
  // Five bytes make two code units: 61 62 reads as 6261 in little-endian order and 6162 in
  // big-endian. The fifth byte disappears without a replacement character.
  EXPECT_EQ(LLittle->GetString(Bytes("abcde")), u"\u6261\u6463");
  EXPECT_EQ(LBig->GetString(Bytes("abcde")), u"\u6162\u6364");
  EXPECT_EQ(LLittle->GetPreamble(), Bytes("\xFF\xFE"));
  EXPECT_EQ(LBig->GetPreamble(), Bytes("\xFE\xFF"));
  EXPECT_EQ(Utf8()->GetPreamble(), Bytes("\xEF\xBB\xBF"));
  EXPECT_TRUE(Utf7()->GetPreamble().empty());
  // These are upper bounds, not exact sizes: three code units take 6 bytes and five bytes hold two
  // whole units, yet 8 and 4 are answered.
  EXPECT_EQ(LLittle->GetMaxByteCount(3), 8);
  EXPECT_EQ(LLittle->GetMaxCharCount(5), 4);
}

TEST(IdTextEncoding, Utf8ReplacesEachMaximalIllFormedSubsequence) {
  // One U+FFFD stands for the longest run of bytes that could begin a valid character. F0 9F 98
  // lacks only its last byte and gives one, whereas 80 may not follow E0, so E0 80 80 gives three.
  // By the same rule F1 80 80, E1 80 and C2 in the long row give one each.
  const struct {
    std::string_view Bytes;
    std::u16string_view Text;
  } Cases[] = {
      {"\x80", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong lead, then a lone trail byte
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                            // cut off by the end
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xEF\xBB\xBFx", u"\uFEFFx"},  // a byte-order mark is text like any other
  };
  for (const auto& LCase : Cases) {
    const TIdBytes LBytes = Bytes(LCase.Bytes);
    EXPECT_EQ(Utf8()->GetString(LBytes), LCase.Text) << LCase.Bytes;
    // Counting must follow the same replacement rules as decoding, or a buffer sized by the count
    // would not fit the text.
    EXPECT_EQ(Utf8()->GetCharCount(LBytes), static_cast<int>(LCase.Text.size())) << LCase.Bytes;
  }
}

TEST(IdTextEncoding, Utf7DecodesMalformedInputToReplacements) {
  // After "+", each character carries 6 bits, and "-" ends the run. AGE is 18 bits: the first 16
  // make 0061, "a", and the last two are zero padding. AGF has the same first 16 bits but ends in
  // 01, so an extra U+FFFD follows the "a".
  const struct {
    std::string_view Bytes;
    std::u16string_view Text;
  } Cases[] = {
      {"a+-b", u"a+b"},
      {"+AGE-", u"a"},
      {"+AGE", u"a"},  // a run may end with the input
      {"+AGEAYg-x",
       u"ab"
       "x"},
      {"+", u"\uFFFD"},  // an empty run
      {"+!", u"\uFFFD!"},
      {"+A-", u"\uFFFD"},     // too few bits for a code unit
      {"+AGF-", u"a\uFFFD"},  // leftover bits that are not zero
      {"+2DQ-", u"\uFFFD"},   // a high surrogate without its partner
      {"+3gA-", u"\uFFFD"},   // a low surrogate alone
      {"+2DXfgA-", u"\U0001D780"},
      {"\x80"
       "a",
       u"\uFFFDa"},
      {"+AG\xFF", u"\uFFFD\uFFFD"},
      {"~\\!", u"~\\!"},  // characters outside the direct set are still read
  };
  for (const auto& LCase : Cases) {
    const TIdBytes LBytes = Bytes(LCase.Bytes);
    EXPECT_EQ(Utf7()->GetString(LBytes), LCase.Text) << LCase.Bytes;
    EXPECT_EQ(Utf7()->GetCharCount(LBytes), static_cast<int>(LCase.Text.size())) << LCase.Bytes;
  }
  // A plus sign among plain characters is written "+-".
  EXPECT_EQ(Utf7()->GetBytes(String(u"a+b")), Bytes("a+-b"));
  // Inside an encoded run the plus stays in it as 002B. The three code units are 48 bits, exactly
  // eight characters without padding.
  EXPECT_EQ(Utf7()->GetBytes(String(u"\u20AC+\u20AC")), Bytes("+IKwAKyCs-"));
}

TEST(IdTextEncoding, ShortDestinationsHoldOnlyWholeCharacters) {
  // In UTF-8 these characters take from one to four bytes, 15 in all, so the shrinking destination
  // ends inside characters of each length.
  const String LText = u"a\u00E9+\U0001F600\u20AC b\u0444";
  const std::pair<const char*, std::shared_ptr<IIdTextEncoding>> LEncodings[] = {
      {"UTF-8", Utf8()},
      {"UTF-7", Utf7()},
      {"code page 1251", TextEncodingOfCodePage(1251)},
      {"code page 65001", TextEncodingOfCodePage(65001)},
      {"code page 932", TextEncodingOfCodePage(932)}};
  for (const auto& [LName, LEncoding] : LEncodings) {
    SCOPED_TRACE(LName);
    const int LFull = LEncoding->GetByteCount(LText);
    // The yardstick is the text after a full round trip, not LText itself, because the code pages
    // lack some of its characters and replace them.
    const String LWhole = LEncoding->GetString(LEncoding->GetBytes(LText));
    for (int LSpace = 0; LSpace <= LFull; ++LSpace) {
      // The extra byte past the allowed space must still be EE afterwards, which shows that
      // nothing was written beyond the limit. It also keeps the buffer from being empty when the
      // space is 0.
      TIdBytes LBytes(static_cast<std::size_t>(LSpace) + 1, 0xEE);
      const int LWritten = LEncoding->GetBytes(LText.data(), static_cast<int>(LText.size()), LBytes.data(), LSpace);
      ASSERT_LE(LWritten, LSpace);
      ASSERT_EQ(LBytes[static_cast<std::size_t>(LSpace)], 0xEE);
      LBytes.resize(static_cast<std::size_t>(LWritten));
      const String LDecoded = LEncoding->GetString(LBytes);
      // Half a character would decode to something that does not match the start of the whole
      // text. With 2 bytes of space in UTF-8, "a" fits but the two-byte U+00E9 does not, so only 1
      // byte may be written.
      ASSERT_EQ(LDecoded, LWhole.substr(0, LDecoded.size())) << LSpace;
    }
  }
}

TEST(IdTextEncoding, UnknownCodePageIsRefused) {
  try {
    TextEncodingOfCodePage(1);
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_EQ(E.Message(), u"Invalid codepage (1)");
  }
}

TEST(IdTextEncoding, SharedEncodingsAreCreatedOnce) {
  EXPECT_EQ(TextEncodingOfKind(ekDefault), TextEncodingOfKind(ekASCII));
  // The 0x80 bit does not affect which encoding is chosen.
  EXPECT_EQ(TextEncodingOfKind(0x80 | ekUTF8), TextEncodingOfKind(ekUTF8));
  EXPECT_NE(dynamic_cast<TIdASCIIEncoding*>(TextEncodingOfKind(ekASCII).get()), nullptr);
  EXPECT_NE(dynamic_cast<TIdUTF16BigEndianEncoding*>(TextEncodingOfKind(ekUTF16BE).get()), nullptr);
  // A number that is no known kind falls back to the system's default encoding.
  EXPECT_EQ(TextEncodingOfKind(9), TextEncodingOfKind(ekOSDefault));
  EXPECT_NE(dynamic_cast<TIdMBCSEncoding*>(TextEncodingOfKind(9).get()), nullptr);

  EXPECT_EQ(TextEncodingOfCodePage(20127), TextEncodingOfKind(ekASCII));
  EXPECT_EQ(TextEncodingOfCodePage(1200), TextEncodingOfKind(ekUTF16LE));
  EXPECT_EQ(TextEncodingOfCodePage(1201), TextEncodingOfKind(ekUTF16BE));
  EXPECT_EQ(TextEncodingOfCodePage(65000), TextEncodingOfKind(ekUTF7));
  EXPECT_EQ(TextEncodingOfCodePage(65001), TextEncodingOfKind(ekUTF8));
  // Code pages without a kind of their own get a new object per call. Both results are alive
  // during the comparison, so their addresses must differ.
  EXPECT_NE(TextEncodingOfCodePage(1251), TextEncodingOfCodePage(1251));

  std::shared_ptr<IIdTextEncoding> LEncoding;
  EnsureTextEncoding(LEncoding, ek8Bit);
  EXPECT_EQ(LEncoding, TextEncodingOfKind(ek8Bit));
  // The pointer is already set, so this call must leave the 8-bit encoding in place; only a null
  // pointer is filled.
  EnsureTextEncoding(LEncoding, ekUTF8);
  EXPECT_EQ(LEncoding, TextEncodingOfKind(ek8Bit));
  // The first argument that is not null wins, then the second, and the kind decides only when both
  // are null.
  EXPECT_EQ(PickTextEncoding(nullptr, nullptr, ekUTF8), Utf8());
  EXPECT_EQ(PickTextEncoding(nullptr, Utf7(), ekUTF8), Utf7());
  EXPECT_EQ(PickTextEncoding(LEncoding, Utf7(), ekUTF8), LEncoding);
}

TEST(IdTextEncoding, ThreadsRacingForAKindGetOneObject) {
  // In a fresh process of its own, so that every kind is still unmade; the threads wait at a
  // latch and then all ask at once, so the first use of each kind really is concurrent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto LRace = [] {
    // Eight threads ask for each kind, since 1 + I % ekUTF8 runs through the kinds from 1 to
    // ekUTF8.
    std::vector<IIdTextEncoding*> LSeen(8 * ekUTF8);
    std::latch LStart(static_cast<std::ptrdiff_t>(LSeen.size()));
    std::vector<std::thread> LThreads;
    for (std::size_t I = 0; I < LSeen.size(); ++I) {
      LThreads.emplace_back([&LSeen, &LStart, I] {
        LStart.arrive_and_wait();
        // Each thread writes only its own slot, and the slots are read after all joins, so no lock
        // is needed.
        LSeen[I] = TextEncodingOfKind(1 + I % ekUTF8).get();
      });
    }
    for (std::thread& LThread : LThreads) support::JoinWithin(LThread);
    for (std::size_t I = 0; I < LSeen.size(); ++I) {
      if (LSeen[I] != TextEncodingOfKind(1 + I % ekUTF8).get()) std::exit(1);
    }
    // The exit code tells the parent process what went wrong: 1 if a thread saw an object other
    // than the lasting one, 2 if the number of distinct objects is not one per kind.
    std::exit(std::set<IIdTextEncoding*>(LSeen.begin(), LSeen.end()).size() == ekUTF8 ? 0 : 2);
  };
  EXPECT_EXIT(LRace(), testing::ExitedWithCode(0), "");
}

TEST(IdTextEncoding, OverloadsCheckTheirArguments) {
  const auto LAscii = TextEncodingOfKind(ekASCII);
  const String LText = u"abc";
  const TIdWideChars LChars = {u'a', u'b', u'c'};
  const TIdBytes LSource = Bytes("abc");
  TIdBytes LBytes(3);
  TIdWideChars LOut(3);
  // Returns the message of the exception, or "(none)" when nothing is raised, so a missing check
  // shows up as a plain mismatch.
  auto LMessage = [](auto AAction) -> String {
    try {
      AAction();
    } catch (const Exception& E) {
      return E.Message();
    }
    return u"(none)";
  };
  // Positions in a String start at 1 and those in arrays at 0, so 0 and 4 are refused for the
  // three-character text and 3 for the array.
  EXPECT_EQ(LMessage([&] { LAscii->GetByteCount(LText, 0, 1); }), u"Character index out of bounds (0)");
  EXPECT_EQ(LMessage([&] { LAscii->GetByteCount(LText, 4, 1); }), u"Character index out of bounds (4)");
  EXPECT_EQ(LMessage([&] { LAscii->GetByteCount(LChars, 3, 1); }), u"Character index out of bounds (3)");
  // Three characters from position 2 would need a fourth one.
  EXPECT_EQ(LMessage([&] { LAscii->GetByteCount(LText, 2, 3); }), u"Invalid count (3)");
  EXPECT_EQ(LMessage([&] { LAscii->GetBytes(LChars, 0, -1); }), u"Invalid count (-1)");
  EXPECT_EQ(LMessage([&] { LAscii->GetBytes(LText, 1, 3, LBytes, 3); }), u"Invalid destination index (3)");
  // Index 1 is valid but leaves two bytes for three characters, so the complaint is about the
  // array and not the index.
  EXPECT_EQ(LMessage([&] { LAscii->GetBytes(LText, 1, 3, LBytes, 1); }), u"Invalid destination array");
  EXPECT_EQ(LMessage([&] { LAscii->GetString(LSource, 5, 1); }), u"Invalid destination index (5)");
  EXPECT_EQ(LMessage([&] { LAscii->GetChars(LSource, 1, 2, LOut, 2); }), u"Invalid destination array");
  EXPECT_EQ(LMessage([&] { LAscii->GetByteCount(nullptr, 2); }), u"Invalid source array");
  EXPECT_EQ(LMessage([&] { LAscii->GetBytes(LText.data(), 2, nullptr, 2); }), u"Invalid destination array");

  // A count of 0 converts nothing, whatever the index.
  EXPECT_EQ(LAscii->GetByteCount(LText, 9, 0), 0);
  EXPECT_TRUE(LAscii->GetString(LSource, 9, 0).empty());
  EXPECT_EQ(LAscii->GetByteCount(nullptr, 0), 0);

  // Characters 2 and 3 go to bytes 1 and 2; byte 0 lies before the destination index and keeps its
  // zero.
  EXPECT_EQ(LAscii->GetBytes(LText, 2, 2, LBytes, 1), 2);
  EXPECT_EQ(LBytes, TIdBytes({0, 'b', 'c'}));
  EXPECT_EQ(LAscii->GetChars(LSource, 1, 2, LOut, 1), 2);
  EXPECT_EQ(LOut, TIdWideChars({0, u'b', u'c'}));
  EXPECT_EQ(LAscii->GetString(LSource, 1, 2), u"bc");
  EXPECT_EQ(LAscii->GetBytes(LChars, 1, 1), Bytes("b"));
}
