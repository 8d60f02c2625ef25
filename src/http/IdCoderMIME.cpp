// SPDX-License-Identifier: Apache-2.0
#include "http/IdCoderMIME.h"

#include "io/IdTextEncoding.h"

namespace {

const TIdDecodeTable& DecodeTable() {
  static const TIdDecodeTable LTable = [] {
    TIdDecodeTable LResult{};
    TIdDecoderMIME::ConstructDecodeTable(TIdDecoderMIME::CodingTable, LResult);
    return LResult;
  }();
  return LTable;
}

// The 6-bit value of one character: its byte in the 8-bit encoding looked up in the
// table, low 6 bits only. A character above 255 is "?" in that encoding, outside the
// alphabet, so it counts as 63 like every other stranger.
std::uint8_t SextetOf(char16_t ACh) {
  if (ACh > 0xFF) {
    return 63;
  }
  return DecodeTable()[ACh] & 0x3F;
}

}  // namespace

void TIdDecoderMIME::ConstructDecodeTable(std::string_view ACodingTable, TIdDecodeTable& ADecodeArray) {
  ADecodeArray.fill(255);
  for (std::size_t I = 0; I < ACodingTable.size() && I < 255; ++I) {
    ADecodeArray[static_cast<std::uint8_t>(ACodingTable[I])] = static_cast<std::uint8_t>(I);
  }
}

TIdBytes TIdDecoderMIME::DecodeBytes(std::u16string_view AIn) {
  const std::size_t LUsed = AIn.size() / 4 * 4;
  TIdBytes LResult;
  LResult.reserve(LUsed / 4 * 3);
  for (std::size_t I = 0; I < LUsed; I += 4) {
    const unsigned LA = SextetOf(AIn[I]);
    const unsigned LB = SextetOf(AIn[I + 1]);
    const unsigned LC = SextetOf(AIn[I + 2]);
    const unsigned LD = SextetOf(AIn[I + 3]);
    LResult.push_back(static_cast<std::uint8_t>(LA << 2 | LB >> 4));
    LResult.push_back(static_cast<std::uint8_t>((LB & 0x0F) << 4 | LC >> 2));
    LResult.push_back(static_cast<std::uint8_t>((LC & 0x03) << 6 | LD));
  }
  if (LUsed > 0 && AIn[LUsed - 1] == FillChar) {
    LResult.pop_back();
    if (AIn[LUsed - 2] == FillChar) {
      LResult.pop_back();
    }
  }
  return LResult;
}

String TIdDecoderMIME::DecodeString(std::u16string_view AIn, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) {
  return PickTextEncoding(AByteEncoding, nullptr, ek8Bit)->GetString(DecodeBytes(AIn));
}
