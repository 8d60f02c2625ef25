// SPDX-License-Identifier: Apache-2.0
#pragma once
// Base64 decoding as Basic credentials need it: lenient, it never refuses input.
#include "rtl/String.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

class IIdTextEncoding;

// Maps every byte to its value in a coding alphabet; bytes outside it map to 255.
using TIdDecodeTable = std::array<std::uint8_t, 256>;

class TIdDecoderMIME {
public:
  // "A".."Z", "a".."z", "0".."9", "+", "/" for the values 0 to 63.
  static constexpr std::string_view CodingTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char FillChar = '=';

  static void ConstructDecodeTable(std::string_view ACodingTable, TIdDecodeTable& ADecodeArray);

  // Decodes whole groups of four characters (a shorter tail is ignored). Every character
  // outside the alphabet, "=" inside the text included, counts as the value 63; one or
  // two "=" at the very end shorten the result. The bytes become text through
  // AByteEncoding, or one character per byte when none is given.
  static TIdBytes DecodeBytes(std::u16string_view AIn);
  static String DecodeString(std::u16string_view AIn, const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr);
};
