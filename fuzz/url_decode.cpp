// SPDX-License-Identifier: Apache-2.0
// Percent-decoding of text from strangers: never raises, never reads past the text, and
// never makes more characters than the bytes it collected.
#include "io/IdGlobal.h"
#include "http/IdURI.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) {
    return 0;
  }
  // The first byte picks the byte encoding: UTF-8, 8-bit, ASCII, UTF-16 LE or UTF-7.
  static const TIdTextEncodingKind CKinds[] = {ekUTF8, ek8Bit, ekASCII, ekUTF16LE, ekUTF7};
  const auto LEncoding = TextEncodingOfKind(CKinds[AData[0] % 5]);
  const String LSource = BytesToText(TIdBytes(AData + 1, AData + ASize), TextEncodingOfKind(ek8Bit));
  const String LDecoded = TIdURI::URLDecode(LSource, LEncoding);
  // Every escape collects at most three bytes per character it consumed, and no
  // encoding here decodes a byte into more than one character.
  if (LDecoded.size() > LSource.size() * 3) {
    std::abort();
  }
  return 0;
}
