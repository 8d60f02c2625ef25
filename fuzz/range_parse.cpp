// SPDX-License-Identifier: Apache-2.0
// "Range" headers from strangers: parsing costs linear time and never crashes, and the text
// it formats reads back to the same text.
#include "io/IdGlobal.h"
#include "http/IdHTTPHeaderInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const String LValue = BytesToText(TIdBytes(AData, AData + ASize), TextEncodingOfKind(ek8Bit));
  TIdEntityRanges LRanges;
  LRanges.SetText(LValue);
  if (LRanges.Units().empty() || static_cast<std::size_t>(LRanges.Count()) > LValue.size()) {
    std::abort();
  }
  const String LText = LRanges.Text();
  TIdEntityRanges LAgain;
  LAgain.SetText(LText);
  if (LAgain.Text() != LText) {
    std::abort();
  }
  return 0;
}
