// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include "io/IdException.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "support/TextCases.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Pins down the exact edge behaviour of the shared text, number, byte, tick and stream helpers.
// Two conventions run through the expectations: positions in text count from 1, while indexes into
// byte arrays count from 0, and a length of -1 means everything up to the end. Bytes builds the
// expected arrays from literals; a literal ends at its first zero byte unless it is passed as a
// string_view with an explicit length.
TIdBytes Bytes(std::string_view AText) { return TIdBytes(AText.begin(), AText.end()); }

}  // namespace

TEST(IdGlobal, FetchTokenCutsAtTheFirstDelimiter) {
  String LLine = u"GET /index.html HTTP/1.1";
  EXPECT_EQ(FetchToken(LLine), u"GET");
  EXPECT_EQ(LLine, u"/index.html HTTP/1.1");

  String LWord = u"abc";
  // Without a match the whole text is the token and the source is left empty, so a loop over
  // tokens ends by itself.
  EXPECT_EQ(FetchToken(LWord, u"/"), u"abc");
  EXPECT_EQ(LWord, u"");

  String LKept = u"a=b=c";
  // With the third argument false the source is only read, not shortened.
  EXPECT_EQ(FetchToken(LKept, u"=", false), u"a");
  EXPECT_EQ(LKept, u"a=b=c");

  String LMulti = u"a--b--c";
  EXPECT_EQ(FetchToken(LMulti, u"--"), u"a");
  EXPECT_EQ(LMulti, u"b--c");

  String LCaseless = u"fooXbar";
  // The last argument asks for a case-sensitive search, so x does not match X and the whole text
  // is consumed. That is why the variable is filled again before the next call.
  EXPECT_EQ(FetchToken(LCaseless, u"x", true, true), u"fooXbar");
  LCaseless = u"fooXbar";
  EXPECT_EQ(FetchToken(LCaseless, u"x", true, false), u"foo");
  EXPECT_EQ(LCaseless, u"bar");
  String LSlash = u"text/html";
  EXPECT_EQ(FetchToken(LSlash, u"/", true, false), u"text");

  // An empty delimiter never matches, so the whole text is the token.
  String LEmptyDelim = u"a b";
  EXPECT_EQ(FetchToken(LEmptyDelim, u""), u"a b");
  EXPECT_EQ(LEmptyDelim, u"");
}

TEST(IdGlobal, PositionsAreOneBased) {
  // Counting from 1, the first match in the text starts at 4 and the second at 7. Zero means not
  // found, which is also the answer for an empty search text.
  EXPECT_EQ(TextPos(u"lo", u"hello lo"), 4);
  EXPECT_EQ(TextPos(u"LO", u"hello"), 0);
  EXPECT_EQ(TextPos(u"", u"hello"), 0);
  // A start below 1 searches from the beginning, and one past the end finds nothing.
  EXPECT_EQ(PosFrom(u"lo", u"hello lo", 0), 4);
  EXPECT_EQ(PosFrom(u"lo", u"hello lo", 5), 7);
  EXPECT_EQ(PosFrom(u"lo", u"hello lo", 8), 0);
  EXPECT_EQ(PosFrom(u"lo", u"hello lo", 99), 0);
  EXPECT_EQ(PosFrom(u"", u"hello", 1), 0);
}

TEST(IdGlobal, CaseInsensitiveComparisons) {
  support::ExpectEachPair(
      {
          {u"keep-alive", u"Keep-Alive", true},
          {u"keep-alive", u"keep-alivE ", false},
          {u"", u"", true},
          {u"stra\u00DFe", u"STRA\u00DFE", true},
          {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},
          {u"\u00F7", u"\u00D7", false},  // division and multiplication signs are not letters
          {u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u03C3\u03BF\u03A6\u038A\u0391", true},
          {u"\u03C3", u"\u03C2", true},  // final sigma
          {u"\u041C\u043E\u0441\u043A\u0432\u0430", u"\u043C\u041E\u0421\u041A\u0412\u0410", true},
          {u"\u0401", u"\u0451", true},
          {u"\u0104\u0179", u"\u0105\u017A", true},
          {u"\u0178", u"\u00FF", true},
          {u"@[", u"`{", false},  // neighbours of the ASCII letters
      },
      TextEqualsIgnoreCase);
  EXPECT_TRUE(TextStartsWithIgnoreCase(u"Content-Type", u"content-"));
  EXPECT_FALSE(TextStartsWithIgnoreCase(u"ab", u"abc"));
  EXPECT_TRUE(TextStartsWithIgnoreCase(u"ab", u""));
  EXPECT_TRUE(TextEndsWithIgnoreCase(u"image/svg+XML", u"+xml"));
  EXPECT_FALSE(TextEndsWithIgnoreCase(u"xml", u"+xml"));
  // The result is zero-based with -1 for no match, unlike the position functions above. Among
  // duplicates the first one wins.
  EXPECT_EQ(IndexInTextArray(u"post", {u"GET", u"POST"}, false), 1);
  EXPECT_EQ(IndexInTextArray(u"post", {u"GET", u"POST"}, true), -1);
  EXPECT_EQ(IndexInTextArray(u"b", std::vector<String>{u"a", u"b", u"b"}), 1);
  // U+0130 becomes a single plain i without a combining dot, so the text keeps its length.
  EXPECT_EQ(LowerCaseText(u"HeLLo \u00C0\u0416\u0391\u0130"), u"hello \u00E0\u0436\u03B1i");
}

TEST(IdGlobal, TextToIntReadsDecimalAndDollarHex) {
  const struct {
    std::u16string_view Text;
    bool Valid;
    std::int64_t Value;
  } Cases[] = {
      {u" 42 ", true, 42},
      {u"\t-17\r\n", true, -17},
      {u"+8", true, 8},
      {u"$1A", true, 26},
      {u"$ff", true, 255},
      {u"4a", false, 0},
      {u"", false, 0},
      {u"  ", false, 0},
      {u"-", false, 0},
      {u"$", false, 0},
      {u"-$1", false, 0},
      {u"1 2", false, 0},
      {u"0x10", false, 0},
      {u"2147483647", true, 2147483647},
      {u"2147483648", false, 0},
      {u"-2147483648", true, -2147483648LL},
      {u"-2147483649", false, 0},
      {u"$7FFFFFFF", true, 2147483647},
      {u"$80000000", false, 0},
      {u"\uFF11", false, 0},  // a full-width digit is not a digit here
  };
  for (const auto& LCase : Cases) {
    // The default of -999 marks a refused text, since no valid row has that value. Values outside
    // the signed 32-bit range are refused and not wrapped: $80000000 gives the default, not a
    // negative number.
    EXPECT_EQ(TextToIntDef(LCase.Text, -999), LCase.Valid ? LCase.Value : -999) << StringToUtf8(LCase.Text);
  }
  EXPECT_EQ(TextToInt64(u"9223372036854775807"), INT64_MAX);
  EXPECT_EQ(TextToInt64(u"-9223372036854775808"), INT64_MIN);
  // This is one more than INT64_MAX, so the default comes back.
  EXPECT_EQ(TextToInt64Def(u"9223372036854775808", 7), 7);
  EXPECT_EQ(TextToInt64(u"$7FFFFFFFFFFFFFFF"), INT64_MAX);
  EXPECT_EQ(TextToInt64(u"4294967296"), 4294967296LL);
  EXPECT_EQ(TextToInt(u"12"), 12);
  try {
    TextToInt(u"4a");
    FAIL() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"'4a' is not a valid integer value");
  }
  EXPECT_THROW(TextToInt64(u"x"), EConvertError);
}

TEST(IdGlobal, NumericTextAndCharacterTests) {
  // The whole-text form allows surrounding blanks and a sign.
  EXPECT_TRUE(IsNumericText(u" 123 "));
  EXPECT_TRUE(IsNumericText(u"-5"));
  EXPECT_FALSE(IsNumericText(u"12a"));
  // The arguments after the text are length and position: two characters from position 3 are "12",
  // while three would take in the c. An empty range, by length 0 or by a start past the end, is
  // not numeric.
  EXPECT_TRUE(IsNumericText(u"ab12cd", 2, 3));
  EXPECT_FALSE(IsNumericText(u"ab12cd", 3, 3));
  EXPECT_TRUE(IsNumericText(u"ab12", -1, 3));
  EXPECT_FALSE(IsNumericText(u"-5", -1, 1));  // the range form takes digits only
  EXPECT_FALSE(IsNumericText(u"12", 0, 1));
  EXPECT_FALSE(IsNumericText(u"12", -1, 3));
  EXPECT_TRUE(IsNumericText(u'7'));
  EXPECT_FALSE(IsNumericText(u'x'));

  EXPECT_TRUE(CharAtEquals(u"abc", 2, u'b'));
  // A position past the end is simply no match, but a position below 1 is a caller's error and
  // raises.
  EXPECT_FALSE(CharAtEquals(u"abc", 4, u'b'));
  EXPECT_TRUE(CharAtIsOneOf(u"a;b", 2, u",;"));
  EXPECT_FALSE(CharAtIsOneOf(u"a;b", 3, u",;"));
  EXPECT_FALSE(CharAtIsOneOf(u"a;b", 9, u",;"));
  try {
    CharAtEquals(u"abc", 0, u'a');
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_EQ(E.Message(), u"Invalid ACharPos");
  }
  EXPECT_THROW(CharAtIsOneOf(u"abc", -1, u"a"), EIdException);

  EXPECT_EQ(ReplaceFirst(u"a-b-c", u"-", u"+="), u"a+=b-c");
  EXPECT_EQ(ReplaceFirst(u"abc", u"x", u"y"), u"abc");
  EXPECT_EQ(ReplaceFirst(u"abc", u"", u"y"), u"abc");
}

TEST(IdGlobal, SplitDelimitedTextSkipsEmptyPieces) {
  TStringList LList;
  // This entry must be gone after the call: splitting replaces the list's content and does not add
  // to it.
  LList.Add(u"old");
  SplitDelimitedText(u"a,,b,", &LList, false, u",");
  ASSERT_EQ(LList.Count(), 2);
  EXPECT_EQ(LList.Strings(0), u"a");
  EXPECT_EQ(LList.Strings(1), u"b");

  // Blanks after the last delimiter yield no piece, whereas the blanks between two delimiters stay
  // as an empty entry.
  SplitDelimitedText(u"  x ; ;y;  ", &LList, true, u";");
  ASSERT_EQ(LList.Count(), 3);
  EXPECT_EQ(LList.Strings(0), u"x");
  EXPECT_EQ(LList.Strings(1), u"");  // a piece of blanks alone
  EXPECT_EQ(LList.Strings(2), u"y");

  SplitDelimitedText(u"", &LList, true, u",");
  EXPECT_EQ(LList.Count(), 0);

  std::vector<TIdTextPiece> LPieces;
  // Blanks before the whole text are skipped, so the first piece starts at 3. Later positions
  // point just behind the delimiter, before trimming: the second piece is at 6, where its blank
  // stands, although the c itself is at 7.
  SplitDelimitedText(u"  ab, c ,d", LPieces, true, u",");
  ASSERT_EQ(LPieces.size(), 3u);
  EXPECT_EQ(LPieces[0].Text, u"ab");
  EXPECT_EQ(LPieces[0].Position, 3);
  EXPECT_EQ(LPieces[1].Text, u"c");
  EXPECT_EQ(LPieces[1].Position, 6);
  EXPECT_EQ(LPieces[2].Text, u"d");
  EXPECT_EQ(LPieces[2].Position, 10);

  // The doubled delimiter adds no piece but still counts for positions: c is the ninth character.
  SplitDelimitedText(u"a::b::::c", LPieces, false, u"::");
  ASSERT_EQ(LPieces.size(), 3u);
  EXPECT_EQ(LPieces[1].Text, u"b");
  EXPECT_EQ(LPieces[1].Position, 4);
  EXPECT_EQ(LPieces[2].Position, 9);
}

TEST(IdGlobal, TickDiffCountsAcrossTheWrap) {
  EXPECT_EQ(TickDiff(100, 250), 150u);
  // The tick counter wraps at 32 bits: six steps lead from 4294967290 to 0 and five more to 5,
  // which makes 11.
  EXPECT_EQ(TickDiff(4294967290u, 5), 11u);
  EXPECT_EQ(TickDiff(4294967295u, 0), 1u);
  const std::uint32_t LStart = TickCount();
  SleepMs(20);
  // Only the lower bound is checked, because a busy machine may sleep for longer.
  EXPECT_GE(TickDiff(LStart, TickCount()), 20u);
}

TEST(IdGlobal, TextAndBytesConvertRanges) {
  EXPECT_EQ(TextToBytes(u"h\u00E9llo"), Bytes("h?llo"));  // ASCII unless told otherwise
  // Length comes before position: three characters from position 2. Lengths beyond the end are cut
  // to what is left, and a position outside the text gives an empty array without raising.
  EXPECT_EQ(TextToBytes(u"hello", 3, 2), Bytes("ell"));
  EXPECT_EQ(TextToBytes(u"hello", -1, 4), Bytes("lo"));
  EXPECT_EQ(TextToBytes(u"hello", 99, 5), Bytes("o"));
  EXPECT_TRUE(TextToBytes(u"hello", -1, 6).empty());
  EXPECT_TRUE(TextToBytes(u"hello", -1, 0).empty());
  EXPECT_TRUE(TextToBytes(u"").empty());
  EXPECT_EQ(TextToBytes(u'\u00E9', TextEncodingOfKind(ekUTF8)), Bytes("\xC3\xA9"));
  // No byte-order mark is written, and one that is read stays in the text.
  EXPECT_EQ(TextToBytes(u"a", TextEncodingOfKind(ekUTF16LE)), Bytes(std::string_view("a\0", 2)));
  EXPECT_EQ(BytesToText(Bytes("\xEF\xBB\xBF"
                              "a"),
                        TextEncodingOfKind(ekUTF8)),
            u"\uFEFFa");

  const TIdBytes LBytes = Bytes("GET /\xE9");
  // The default ASCII decoding turns the byte 0xE9 into the replacement character; the eight-bit
  // encoding keeps it as U+00E9.
  EXPECT_EQ(BytesToText(LBytes), u"GET /\uFFFD");
  EXPECT_EQ(BytesToText(LBytes, 4, -1, TextEncodingOfKind(ek8Bit)), u"/\u00E9");
  EXPECT_EQ(BytesToText(LBytes, 0, 3), u"GET");
  EXPECT_TRUE(BytesToText(LBytes, 6).empty());
  EXPECT_TRUE(BytesToText(LBytes, -1).empty());
  EXPECT_TRUE(BytesToText(TIdBytes()).empty());

  // Six bytes from index 2 leave four, and a request for nine is cut to the same four.
  EXPECT_EQ(AvailableLength(LBytes, -1, 2), 4);
  EXPECT_EQ(AvailableLength(LBytes, 3, 2), 3);
  EXPECT_EQ(AvailableLength(LBytes, 9, 2), 4);
  EXPECT_EQ(AvailableLength(LBytes, -1, 9), 0);
  // The text form counts from 1, so position 0 lies outside and yields 0.
  EXPECT_EQ(AvailableLength(u"abc", -1, 1), 3);
  EXPECT_EQ(AvailableLength(u"abc", 0, 1), 0);
  EXPECT_EQ(AvailableLength(u"abc", -1, 4), 0);
}

TEST(IdGlobal, NumbersAndByteCopies) {
  // Numbers are laid out with the low byte first.
  EXPECT_EQ(NumberToBytes(std::uint16_t(0x0102)), Bytes("\x02\x01"));
  EXPECT_EQ(NumberToBytes(std::uint32_t(0x01020304)), Bytes("\x04\x03\x02\x01"));
  EXPECT_EQ(NumberToBytes(std::uint8_t(7)), Bytes("\x07"));
  const TIdBytes LEight = NumberToBytes(std::uint64_t(0x0102030405060708));
  EXPECT_EQ(BytesToNumber<std::uint64_t>(LEight), 0x0102030405060708u);
  // Offset 4 is the upper half of the eight bytes, which reads back as 0x01020304.
  EXPECT_EQ(BytesToNumber<std::uint32_t>(LEight, 4), 0x01020304u);
  EXPECT_EQ(BytesToNumber<std::uint16_t>(LEight, 6), 0x0102u);
  // Four bytes from offset 5 would end at 9, past the eight that exist.
  EXPECT_THROW(BytesToNumber<std::uint32_t>(LEight, 5), Exception);
  EXPECT_THROW(BytesToNumber<std::uint16_t>(LEight, -1), Exception);

  TIdBytes LData = Bytes("abcdef");
  // The arguments are source, source index, target, count and target index. Copying upwards byte
  // by byte would read bytes already overwritten and give "ababab", so an overlap must be handled
  // as a move.
  CopyBytes(LData, 0, LData, 4, 2);  // overlapping, forwards
  EXPECT_EQ(LData, Bytes("ababcd"));
  CopyBytes(LData, 2, LData, 4, 0);  // overlapping, backwards
  EXPECT_EQ(LData, Bytes("abcdcd"));
  TIdBytes LTarget(3);
  CopyBytes(LData, 1, LTarget, 2, 1);
  EXPECT_EQ(LTarget, TIdBytes({0, 'b', 'c'}));
  // With a count of 0 the indexes are not checked, even though both lie outside their arrays.
  CopyBytes(LData, 9, LTarget, 0, 9);  // nothing to copy
  EXPECT_EQ(LTarget, TIdBytes({0, 'b', 'c'}));
  // These three fail for different reasons: the source is too short, the target is too short, and
  // the count is negative.
  EXPECT_THROW(CopyBytes(LData, 4, LTarget, 3, 0), Exception);
  EXPECT_THROW(CopyBytes(LData, 0, LTarget, 2, 2), Exception);
  EXPECT_THROW(CopyBytes(LData, 0, LTarget, -1, 0), Exception);

  TIdBytes LGrowing = Bytes("ab");
  AppendToBytes(LGrowing, Bytes("xyz"), 1);
  AppendToBytes(LGrowing, std::uint8_t('!'));
  EXPECT_EQ(LGrowing, Bytes("abyz!"));
  // Source and target are the same array here, so the two bytes from index 3, "z!", must survive
  // the growth of the array. A start past the end, as in the next call, appends nothing.
  AppendToBytes(LGrowing, LGrowing, 3, 2);
  EXPECT_EQ(LGrowing, Bytes("abyz!z!"));
  AppendToBytes(LGrowing, Bytes("q"), 5);
  EXPECT_EQ(LGrowing, Bytes("abyz!z!"));
}

TEST(IdGlobal, StreamsCarryText) {
  TMemoryStream LStream;
  // Two characters from position 2 are written, h and U+00E9, which take three bytes in UTF-8.
  WriteTextToStream(&LStream, u"xh\u00E9!", 2, TextEncodingOfKind(ekUTF8), 2);
  WriteTextToStream(&LStream, u"");
  EXPECT_EQ(LStream.Size(), 3);
  LStream.SetPosition(0);
  EXPECT_EQ(ReadTextFromStream(&LStream, -1, TextEncodingOfKind(ekUTF8)), u"h\u00E9");
  LStream.SetPosition(1);
  // Asking for more than the stream holds returns what is there: the two bytes of the UTF-8
  // sequence, decoded one by one.
  EXPECT_EQ(ReadTextFromStream(&LStream, 99, TextEncodingOfKind(ek8Bit)), u"\u00C3\u00A9");
  EXPECT_EQ(ReadTextFromStream(&LStream), u"");

  TIdBytes LBytes = Bytes("ab");
  LStream.SetPosition(0);
  // The three bytes are stored from index 1, so the b is overwritten and the array grows from two
  // bytes to four.
  EXPECT_EQ(TIdStreamHelperVCL::ReadBytes(&LStream, LBytes, -1, 1), 3);
  EXPECT_EQ(LBytes, Bytes("ah\xC3\xA9"));
  EXPECT_EQ(TIdStreamHelperVCL::ReadBytes(&LStream, LBytes, 0), 0);
  TMemoryStream LOut;
  // Two bytes from index 1 are written, so the output begins with h and not with a.
  EXPECT_EQ(TIdStreamHelperVCL::Write(&LOut, LBytes, 2, 1), 2);
  EXPECT_EQ(TIdStreamHelperVCL::Write(&LOut, TIdBytes()), 0);
  EXPECT_EQ(LOut.Size(), 2);
  EXPECT_EQ(LOut.Memory()[0], 'h');
}
