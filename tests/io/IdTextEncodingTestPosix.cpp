// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "io/IdException.h"

#include "TextEncodingTestKit.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>

namespace {

// A reference conversion by glibc.
TIdBytes IconvConvert(const char* ATo, const char* AFrom, const void* AData, std::size_t ASize) {
  // On failure iconv_open returns -1 cast to its handle type, not a null pointer.
  iconv_t LConv = iconv_open(ATo, AFrom);
  EXPECT_NE(LConv, reinterpret_cast<iconv_t>(-1));
  // Four bytes for each input byte, plus 16 for closing bytes, leave enough room for the
  // conversions used here, so iconv does not stop on a full buffer.
  TIdBytes LOut(ASize * 4 + 16);
  // iconv takes a pointer to non-const input although it only reads the data, hence the cast.
  char* LIn = const_cast<char*>(static_cast<const char*>(AData));
  std::size_t LInLeft = ASize;
  char* LOutPtr = reinterpret_cast<char*>(LOut.data());
  std::size_t LOutLeft = LOut.size();
  EXPECT_NE(iconv(LConv, &LIn, &LInLeft, &LOutPtr, &LOutLeft), static_cast<std::size_t>(-1));
  // A call without input writes what the converter still holds, such as the end of a UTF-7 run.
  // Without it the last characters could be missing.
  EXPECT_NE(iconv(LConv, nullptr, nullptr, &LOutPtr, &LOutLeft), static_cast<std::size_t>(-1));
  iconv_close(LConv);
  // LOutLeft is the unused room, so the difference is the number of bytes written.
  LOut.resize(LOut.size() - LOutLeft);
  return LOut;
}

String IconvToText(const char* AFrom, const TIdBytes& ABytes) {
  // Naming the byte order keeps iconv from putting a byte-order mark in front. The bytes are then
  // copied straight into char16_t, which counts on a little-endian host.
  const TIdBytes LUtf16 = IconvConvert("UTF-16LE", AFrom, ABytes.data(), ABytes.size());
  String LResult(LUtf16.size() / 2, u'\0');
  std::memcpy(LResult.data(), LUtf16.data(), LUtf16.size());
  return LResult;
}

TIdBytes IconvFromText(const char* ATo, const String& AText) {
  return IconvConvert(ATo, "UTF-16LE", AText.data(), AText.size() * 2);
}

// Well-formed UTF-16: mostly ASCII, with Latin, other BMP and supplementary characters.
String RandomValidText(std::mt19937& ARandom) {
  // Of the ten kinds, 0 to 4 give ASCII, 5 and 6 two-byte UTF-8 characters, 7 and 8 the rest of
  // the BMP, and 9 a surrogate pair.
  std::uniform_int_distribution<int> LLength(0, 40), LKind(0, 9);
  String LText;
  for (int I = LLength(ARandom); I > 0; --I) {
    const int LChoice = LKind(ARandom);
    char32_t C;
    if (LChoice < 5) {
      C = std::uniform_int_distribution<char32_t>(0, 0x7F)(ARandom);
    } else if (LChoice < 7) {
      C = std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(ARandom);
    } else if (LChoice < 9) {
      // Draws again while the value is a surrogate, since a lone half would make the text
      // ill-formed.
      do C = std::uniform_int_distribution<char32_t>(0x800, 0xFFFF)(ARandom);
      while (C >= 0xD800 && C <= 0xDFFF);
    } else {
      // The value less 0x10000 is split into two halves of 10 bits. U+1F600 leaves F600, which
      // gives D83D and DE00; the second half is appended by the shared line below.
      C = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(ARandom) - 0x10000;
      LText += static_cast<char16_t>(0xD800 + (C >> 10));
      C = 0xDC00 + (C & 0x3FF);
    }
    LText += static_cast<char16_t>(C);
  }
  return LText;
}

}  // namespace

TEST(IdTextEncoding, Utf8AndUtf7AgreeWithIconvOnValidText) {
  // The fixed seed repeats the same sequence of random numbers, so a failing text can be
  // reproduced.
  std::mt19937 LRandom(20240611);
  for (int LRound = 0; LRound < 3000; ++LRound) {
    const String LText = RandomValidText(LRandom);
    const int LCount = static_cast<int>(LText.size());

    const TIdBytes LUtf8 = Utf8()->GetBytes(LText);
    // A valid text has exactly one UTF-8 form, so the bytes themselves can be compared.
    ASSERT_EQ(LUtf8, IconvFromText("UTF-8", LText));
    ASSERT_EQ(Utf8()->GetString(LUtf8), LText);
    // The promised maximum must cover what was really written, or buffers sized by it would be too
    // small.
    ASSERT_LE(static_cast<int>(LUtf8.size()), Utf8()->GetMaxByteCount(LCount));

    // UTF-7 has more than one spelling of a text: each side must read what the other wrote.
    const TIdBytes LUtf7 = Utf7()->GetBytes(LText);
    ASSERT_EQ(IconvToText("UTF-7", LUtf7), LText) << std::string(LUtf7.begin(), LUtf7.end());
    ASSERT_EQ(Utf7()->GetString(IconvFromText("UTF-7", LText)), LText);
    ASSERT_LE(static_cast<int>(LUtf7.size()), Utf7()->GetMaxByteCount(LCount));
  }
}

TEST(IdTextEncoding, LoneSurrogatesEncodeAsTheReplacement) {
  EXPECT_EQ(Utf8()->GetBytes(String(u"a\xD800")), Bytes("a\xEF\xBF\xBD"));
  // A low surrogate before a high one is no pair, so each becomes its own U+FFFD, EF BF BD in
  // UTF-8.
  EXPECT_EQ(Utf8()->GetBytes(String(u"\xDC00\xD800")), Bytes("\xEF\xBF\xBD\xEF\xBF\xBD"));
  EXPECT_EQ(IconvToText("UTF-7", Utf7()->GetBytes(String(u"\xDC00x\xD800"))), u"\uFFFDx\uFFFD");
}

TEST(IdTextEncoding, CodePagesGoThroughTheSystem) {
  const auto LCyrillic = TextEncodingOfCodePage(1251);
  // The page has U+0416 as C6 but lacks U+00E9. The expected literal is split because an "a"
  // directly after \xC6 would be read as another hex digit.
  EXPECT_EQ(LCyrillic->GetBytes(String(u"\u0416a\u00E9")), Bytes("\xC6"
                                                                 "a?"));
  EXPECT_EQ(LCyrillic->GetString(Bytes("\xC6\xE6")), u"\u0416\u0436");
  // Here a surrogate pair counts as one character and gives one "?", unlike in the ASCII encoding,
  // which writes two.
  EXPECT_EQ(LCyrillic->GetBytes(String(u"\U0001F600")), Bytes("?"));

  // Latin-1 and windows-1252 keep the characters 128 to 255.
  EXPECT_EQ(TextEncodingOfCodePage(28591)->GetBytes(String(u"\u00E9")), Bytes("\xE9"));
  EXPECT_EQ(TextEncodingOfCodePage(1252)->GetBytes(String(u"\u00E9\u20AC")), Bytes("\xE9\x80"));

  // Shift-JIS: a lead byte without its trail byte decodes to U+FFFD.
  const auto LJapanese = TextEncodingOfCodePage(932);
  // 82 A0 together make one character, while the final 82 has no trail byte and becomes a single
  // U+FFFD.
  EXPECT_EQ(LJapanese->GetString(Bytes("a\x82\xA0"
                                       "b\x82")),
            u"a\u3042b\uFFFD");
  EXPECT_EQ(dynamic_cast<TIdMBCSEncoding&>(*LJapanese).MaxCharSize(), 2);
  EXPECT_FALSE(LJapanese->GetIsSingleByte());

  // A stateful code page returns to ASCII at the end of each conversion.
  EXPECT_EQ(TextEncodingOfCodePage(50220)->GetBytes(String(u"\u3042")), Bytes("\x1B$B$\"\x1B(B"));

  // Built directly, because asking for code page 65001 or 1201 by number returns the shared UTF-8
  // or UTF-16 object instead of this class.
  EXPECT_EQ(TIdMBCSEncoding(65001).GetPreamble(), Bytes("\xEF\xBB\xBF"));
  EXPECT_EQ(TIdMBCSEncoding(1201).GetPreamble(), Bytes("\xFE\xFF"));
  EXPECT_TRUE(TIdMBCSEncoding(1251).GetPreamble().empty());
  // The bound allows one character more than asked: five characters at one byte each.
  EXPECT_EQ(TIdMBCSEncoding(1251).GetMaxByteCount(4), 5);
}
