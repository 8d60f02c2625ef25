// SPDX-License-Identifier: Apache-2.0
#include "http/IdCoderMIME.h"
#include "io/IdTextEncoding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A plain encoder, here only to round-trip the decoder.
String Encode(const TIdBytes& ABytes) {
  const std::string_view LAlphabet = TIdDecoderMIME::CodingTable;
  String LResult;
  for (std::size_t I = 0; I < ABytes.size(); I += 3) {
    const std::size_t LLeft = std::min<std::size_t>(3, ABytes.size() - I);
    std::uint32_t LGroup = ABytes[I] << 16;
    if (LLeft > 1) LGroup |= ABytes[I + 1] << 8;
    if (LLeft > 2) LGroup |= ABytes[I + 2];
    LResult += char16_t(LAlphabet[LGroup >> 18 & 63]);
    LResult += char16_t(LAlphabet[LGroup >> 12 & 63]);
    LResult += LLeft > 1 ? char16_t(LAlphabet[LGroup >> 6 & 63]) : u'=';
    LResult += LLeft > 2 ? char16_t(LAlphabet[LGroup & 63]) : u'=';
  }
  return LResult;
}

struct TDecodeCase {
  const char16_t* Input;
  TIdBytes Expected;
};

}  // namespace

TEST(IdCoderMIME, DecodesWholeGroupsAndLenientlyTakesStrangersAs63) {
  const TDecodeCase LCases[] = {
      {u"", {}},
      {u"QQ==", {'A'}},
      {u"QUI=", {'A', 'B'}},
      {u"QUJD", {'A', 'B', 'C'}},
      // A tail of 1 to 3 characters is ignored.
      {u"QUJDQ", {'A', 'B', 'C'}},
      {u"QUJDQQ=", {'A', 'B', 'C'}},
      {u"QQ=", {}},
      // Bytes outside the alphabet, "=" inside the text and characters above 255 all count
      // as 63 and keep their place in the group.
      {u"////", {0xFF, 0xFF, 0xFF}},
      {u" \r\n/", {0xFF, 0xFF, 0xFF}},
      {u"\u4e00\u00e9//", {0xFF, 0xFF, 0xFF}},
      {u"Q=JD", {67, 242, 67}},
      // Only the last two characters of the groups used shorten the result.
      {u"QQ==QUJD", {'A', 0x0F, 0xFF, 'A', 'B', 'C'}},
      {u"====", {0xFF}},
  };
  for (const TDecodeCase& LCase : LCases) {
    EXPECT_EQ(TIdDecoderMIME::DecodeBytes(LCase.Input), LCase.Expected) << StringToUtf8(LCase.Input);
  }
}

TEST(IdCoderMIME, RoundTripsEveryLengthOfRandomBytes) {
  std::mt19937 LRandom(42);
  for (std::size_t LLength = 0; LLength < 64; ++LLength) {
    TIdBytes LBytes(LLength);
    for (std::uint8_t& LByte : LBytes) {
      LByte = static_cast<std::uint8_t>(LRandom());
    }
    EXPECT_EQ(TIdDecoderMIME::DecodeBytes(Encode(LBytes)), LBytes) << "length " << LLength;
  }
}

TEST(IdCoderMIME, DecodeStringUsesOneCharacterPerByteUnlessAnEncodingIsGiven) {
  // "pé" in UTF-8 is 70 C3 A9.
  EXPECT_EQ(TIdDecoderMIME::DecodeString(u"cMOp"), String(u"p\u00c3\u00a9"));
  EXPECT_EQ(TIdDecoderMIME::DecodeString(u"cMOp", TextEncodingOfKind(ekUTF8)), String(u"p\u00e9"));
  EXPECT_EQ(TIdDecoderMIME::DecodeString(u"QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), String(u"Aladdin:open sesame"));
}

TEST(IdCoderMIME, ConstructDecodeTableMapsTheAlphabetAndMarksTheRest) {
  TIdDecodeTable LTable;
  LTable.fill(7);
  TIdDecoderMIME::ConstructDecodeTable("xyz", LTable);
  EXPECT_EQ(LTable['x'], 0);
  EXPECT_EQ(LTable['z'], 2);
  EXPECT_EQ(LTable['a'], 255);
  EXPECT_EQ(LTable[0], 255);
  EXPECT_EQ(LTable[255], 255);
}
