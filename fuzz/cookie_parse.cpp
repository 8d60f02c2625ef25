// SPDX-License-Identifier: Apache-2.0
// Cookie headers from strangers: parsing must never crash or read out of bounds, and
// every cookie it keeps must be one the text really named.
#include "http/IdCookie.h"
#include "rtl/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const String LHeader = Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  TIdCookies LCookies;
  LCookies.AddClientCookies(LHeader);
  // Each cookie comes from its own piece between ";", so there cannot be more.
  std::size_t LPieces = 1;
  for (const char16_t LCh : LHeader) {
    LPieces += LCh == u';';
  }
  if (static_cast<std::size_t>(LCookies.Count()) > LPieces) {
    std::abort();
  }
  for (int I = 0; I < LCookies.Count(); ++I) {
    const TIdCookie* LCookie = LCookies.Cookie(I);
    if (LHeader.find(LCookie->Name()) == String::npos || LHeader.find(LCookie->Value()) == String::npos) {
      std::abort();
    }
    LCookie->ServerCookie();
  }
  TIdCookie LSingle;
  LSingle.ParseClientCookie(LHeader);
  return 0;
}
