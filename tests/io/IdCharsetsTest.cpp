// SPDX-License-Identifier: Apache-2.0
#include "io/IdCharsets.h"

#include "io/IdGlobal.h"

#include <gtest/gtest.h>

namespace {

// Checks the lookup that turns a charset name into a code page and then into a text encoding.
// Expected values come from a handwritten list and from the compiled-in table, whose rows are
// included as TRow initialisers, so a row added there is tested here without further work. The
// last test follows a name through to the encoding, including the fallback for names without a
// usable code page.
struct TRow {
  const char* Name;
  int CodePage;
};

// The compiled-in table itself: every row must be found by its own name in any case.
constexpr TRow TableRows[] = {
#include "io/IdCharsetTable.inc"
};

// Widens char by char, which gives the right text only while the table's names are plain ASCII.
String Ascii(const char* AText) { return String(AText, AText + std::char_traits<char>::length(AText)); }

}  // namespace

TEST(IdCharsets, TellingRowsGiveTheirCodePages) {
  const struct {
    std::u16string_view Name;
    int CodePage;
  } Cases[] = {
      {u"US-ASCII", 20127},
      {u"ASCII", 20127},
      {u"us", 20127},
      {u"IBM367", 20127},
      {u"cp367", 20127},
      {u"csASCII", 20127},
      {u"ISO646-US", 20127},
      {u"ANSI_X3.4-1968", 20127},
      {u"ISO-8859-1", 28591},
      {u"iso-8859-1", 28591},
      {u"UTF-8", 65001},
      {u"utf-8", 65001},
      {u"UTF-16", 1200},
      {u"UTF-16LE", 1200},
      {u"UTF-16BE", 1201},
      {u"UTF-7", 65000},
      {u"windows-1251", 1251},
      {u"WINDOWS-1252", 1252},
      {u"KOI8-R", 20866},
      {u"IBM437", 437},
      {u"utf8", 0},
      {u"UTF-8 ", 0},
      {u"", 0},
      {u"\u00FCtf-8", 0},
  };
  // Zero means that no row matched. Apart from letter case the match is exact: a missing hyphen, a
  // trailing blank or an accented letter is enough to miss.
  for (const auto& LCase : Cases) {
    EXPECT_EQ(CodePageOfCharset(String(LCase.Name)), LCase.CodePage) << StringToUtf8(LCase.Name);
  }
}

TEST(IdCharsets, EveryRowOfTheTableIsFound) {
  for (const TRow& LRow : TableRows) {
    const String LName = Ascii(LRow.Name);
    EXPECT_EQ(CodePageOfCharset(LName), LRow.CodePage) << LRow.Name;
    EXPECT_EQ(CodePageOfCharset(LowerCaseText(LName)), LRow.CodePage) << LRow.Name;
  }
}

TEST(IdCharsets, EncodingForCharsetFallsBackToEightBit) {
  const auto L8Bit = TextEncodingOfKind(ek8Bit);
  EXPECT_EQ(EncodingForCharset(u""), L8Bit);
  EXPECT_EQ(EncodingForCharset(u"no-such-charset"), L8Bit);
  EXPECT_EQ(EncodingForCharset(u"851"), L8Bit);       // listed without a code page
  EXPECT_EQ(EncodingForCharset(u"IBM-Thai"), L8Bit);  // a code page this system cannot convert
  EXPECT_EQ(EncodingForCharset(u"utf-8"), TextEncodingOfKind(ekUTF8));
  EXPECT_EQ(EncodingForCharset(u"us-ascii"), TextEncodingOfKind(ekASCII));
  EXPECT_EQ(EncodingForCharset(u"UTF-16"), TextEncodingOfKind(ekUTF16LE));

  const auto LLatin1 = EncodingForCharset(u"ISO-8859-1");
  EXPECT_EQ(TextToBytes(u"\u00E9", LLatin1), TIdBytes({0xE9}));
  // U+0416 does not exist in Latin-1, so the byte 0xF6 can only come from a real KOI8-R
  // conversion.
  EXPECT_EQ(TextToBytes(u"\u0416", EncodingForCharset(u"KOI8-R")), TIdBytes({0xF6}));
}
