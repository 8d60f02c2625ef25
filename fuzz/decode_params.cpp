// SPDX-License-Identifier: Apache-2.0
// Query and form texts from strangers, in any character set a request may name: decoding
// never raises or crashes, and gives at most one parameter per "&"-separated piece.
#include "io/IdGlobal.h"
#include "http/IdHTTPHeaderInfo.h"
#include "rtl/StringList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  // The text up to the first LF names the charset; the rest is the parameter text.
  const String LInput = BytesToText(TIdBytes(AData, AData + ASize), TextEncodingOfKind(ek8Bit));
  const auto LBreak = std::min(LInput.find(u'\n'), LInput.size());
  TIdHTTPRequestInfo LRequest(nullptr);
  LRequest.SetCharSet(LInput.substr(0, LBreak));
  const String LText = LBreak < LInput.size() ? LInput.substr(LBreak + 1) : String();
  LRequest.DecodeParams(LText);
  const auto LPieces = static_cast<int>(std::count(LText.begin(), LText.end(), u'&')) + 1;
  if (LRequest.Params()->Count() > LPieces || (LText.empty() && LRequest.Params()->Count() != 0)) {
    std::abort();
  }
  return 0;
}
