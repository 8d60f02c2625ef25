// SPDX-License-Identifier: Apache-2.0
#include "rtl/Exception.h"
#include "rtl/String.h"

#include <gtest/gtest.h>

#include <utility>

TEST(StringTest, Utf8RoundTripsEveryPlane) {
  const String LText = u"a\u00e9\u20ac\U0001F600z";
  EXPECT_EQ(StringToUtf8(LText), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z");
  EXPECT_EQ(Utf8ToString(StringToUtf8(LText)), LText);
}

TEST(StringTest, BrokenInputBecomesReplacementCharacters) {
  struct Case {
    std::string In;
    String Out;
  };
  const Case LCases[] = {
      {"\xff", u"\ufffd"},           {"a\xc3", u"a\ufffd"},
      {"\xe2\x82z", u"\ufffdz"},     {"\xed\xa0\x80", u"\ufffd"},  // an encoded surrogate
      {"\xc0\xaf", u"\ufffd\ufffd"},                               // overlong lead bytes are never valid
  };
  for (const Case& C : LCases) EXPECT_EQ(Utf8ToString(C.In), C.Out) << C.In;
  EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(StringTest, FormatFillsArguments) {
  EXPECT_EQ(Format(u"Socket Error # %d\r\n%s", {std::int64_t(111), String(u"Refused.")}),
            u"Socket Error # 111\r\nRefused.");
  EXPECT_EQ(Format(u"%5d|%-4s|%x|%%|%.2f", {std::int64_t(42), String(u"ab"), std::int64_t(255), 1.005}),
            u"   42|ab  |ff|%|1.00");
  EXPECT_THROW(Format(u"%d", {}), EConvertError);
  EXPECT_THROW(Format(u"%d", {String(u"x")}), EConvertError);
}

TEST(StringTest, TrimRemovesControlCharactersAndSpaces) {
  EXPECT_EQ(Trim(u"\t\x01 a b \r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  x "), u"x ");
  EXPECT_EQ(TrimRight(u"  x "), u"  x");
  EXPECT_TRUE(SameText(u"Keep-Alive", u"keep-alive"));
  EXPECT_EQ(UpperCase(u"aZ\u00e9"), u"AZ\u00e9");
}

TEST(StringTest, CharacterHelpersTakeAsciiOnly) {
  EXPECT_EQ(TrimLeftView(u"\x01 \tx "), u"x ");
  EXPECT_EQ(TrimLeftView(u"  "), u"");
  EXPECT_EQ(UpCase(u'a'), u'A');
  EXPECT_EQ(UpCase(u'z'), u'Z');
  EXPECT_EQ(UpCase(u'{'), u'{');
  EXPECT_EQ(UpCase(u'\u00e9'), u'\u00e9');
  EXPECT_TRUE(IsDecimalDigit(u'0'));
  EXPECT_TRUE(IsDecimalDigit(u'9'));
  EXPECT_FALSE(IsDecimalDigit(u'/'));
  EXPECT_FALSE(IsDecimalDigit(u':'));
  EXPECT_FALSE(IsDecimalDigit(u'\uff10'));  // a full-width digit
  const std::pair<char16_t, int> LHexCases[] = {{u'0', 0},  {u'9', 9},  {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15},
                                                {u'g', -1}, {u'G', -1}, {u'/', -1}, {u'@', -1}, {u'`', -1}, {u' ', -1}};
  for (const auto& [LChar, LValue] : LHexCases) {
    EXPECT_EQ(HexDigitToInt(LChar), LValue) << static_cast<int>(LChar);
  }
}
