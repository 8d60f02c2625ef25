// SPDX-License-Identifier: Apache-2.0
// Request targets from strangers: splitting must never crash or read out of bounds, and the
// parts must come from the text that was set.
#include "io/IdGlobal.h"
#include "http/IdURI.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const String LTarget = BytesToText(TIdBytes(AData, AData + ASize), TextEncodingOfKind(ek8Bit));
  const TIdURI LURI(LTarget);
  if (LURI.URI().size() != LTarget.size()) {
    std::abort();
  }
  const std::size_t LParts = LURI.Protocol().size() + LURI.Username().size() + LURI.Password().size() +
                             LURI.Host().size() + LURI.Port().size() + LURI.Path().size() + LURI.Document().size() +
                             LURI.Params().size() + LURI.Bookmark().size();
  // Only the "/" put in front of an absolute target's path is not taken from the text.
  if (LParts > LTarget.size() + 1) {
    std::abort();
  }
  if (!LURI.Path().empty() && LURI.Path().back() != u'/') {
    std::abort();
  }
  if (LURI.Document().find(u'/') != String::npos) {
    std::abort();
  }
  return 0;
}
