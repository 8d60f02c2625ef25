// SPDX-License-Identifier: Apache-2.0
#pragma once
// Checks shared by the decoder targets: counts agree with output, output is well-formed
// UTF-16, and text that came out goes back in unchanged.
#include "io/IdGlobal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace decoder_checks {

inline void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

inline bool WellFormed(const String& AText) {
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const char16_t C = AText[I];
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (I + 1 >= AText.size() || AText[I + 1] < 0xDC00 || AText[I + 1] > 0xDFFF) return false;
      ++I;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

inline void CheckDecoder(TIdTextEncodingKind AKind, bool AExactRoundTrip, const std::uint8_t* AData,
                         std::size_t ASize) {
  const auto LEncoding = TextEncodingOfKind(AKind);
  const TIdBytes LBytes(AData, AData + ASize);
  const String LText = BytesToText(LBytes, LEncoding);
  Check(LEncoding->GetCharCount(LBytes) == static_cast<int>(LText.size()));
  Check(static_cast<int>(LText.size()) <= LEncoding->GetMaxCharCount(static_cast<int>(ASize)));
  Check(WellFormed(LText));
  const TIdBytes LAgain = TextToBytes(LText, LEncoding);
  Check(static_cast<int>(LAgain.size()) <= LEncoding->GetMaxByteCount(static_cast<int>(LText.size())));
  Check(BytesToText(LAgain, LEncoding) == LText);
  // A destination too short for the whole text holds a prefix of it.
  if (!LAgain.empty()) {
    const int LSpace = static_cast<int>(AData[0] % LAgain.size());
    TIdBytes LShort(static_cast<std::size_t>(LSpace) + 1);
    const int LWritten = LEncoding->GetBytes(LText.data(), static_cast<int>(LText.size()), LShort.data(), LSpace);
    Check(LWritten >= 0 && LWritten <= LSpace);
    LShort.resize(static_cast<std::size_t>(LWritten));
    const String LPrefix = BytesToText(LShort, LEncoding);
    Check(LText.compare(0, LPrefix.size(), LPrefix) == 0);
  }
  // Valid input survives the round trip byte for byte where the encoding has one spelling.
  if (AExactRoundTrip && LText.find(u'\uFFFD') == String::npos) Check(LAgain == LBytes);
}

}  // namespace decoder_checks
