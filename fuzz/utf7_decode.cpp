// SPDX-License-Identifier: Apache-2.0
// UTF-7 decoding of arbitrary bytes.
#include "DecoderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  decoder_checks::CheckDecoder(ekUTF7, false, AData, ASize);
  return 0;
}
