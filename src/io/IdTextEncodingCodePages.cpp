// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "io/IdException.h"
#include "io/IdTextEncodingCodePages.h"
#include "io/IdTextEncodingSink.h"

using namespace IdTextCodec;

// Converts between UTF-16 text and one code page by passing a resolved charset name to the
// SystemCodePage functions. Counting and converting make the same call, and a null output turns it
// into a count. This constructor settles the name and proves it works both ways before the object
// exists. The two-argument constructor below looks up no name, so a class built through it has to
// supply its own counting and converting methods.
TIdMBCSEncoding::TIdMBCSEncoding(int ACodePage)
    : TIdTextEncodingBase(false, 1), FCodePage(ACodePage), FCharsetName(SystemCodePageName(ACodePage)) {
  // When page 20127 is not convertible, 1252 and then 437 stand in. FCodePage changes too, so an
  // error after both fail reports 437.
  if (!SystemCodePageConvertible(FCharsetName) && ACodePage == 20127) {
    for (int LFallback : {1252, 437}) {
      FCodePage = LFallback;
      FCharsetName = SystemCodePageName(LFallback);
      if (SystemCodePageConvertible(FCharsetName)) break;
    }
  }
  if (!SystemCodePageConvertible(FCharsetName)) {
    throw EIdException(Format(u"Invalid codepage (%d)", {std::int64_t(FCodePage)}));
  }
  // The base was given 1 as a provisional size; the real one is known only once the fallback has
  // settled the page.
  SetMaxCharSize(SystemCodePageMaxCharSize(FCodePage, FCharsetName));
}

TIdMBCSEncoding::TIdMBCSEncoding(int ACodePage, int AMaxCharSize)
    : TIdTextEncodingBase(AMaxCharSize == 1, AMaxCharSize), FCodePage(ACodePage) {}

int TIdMBCSEncoding::GetMaxByteCount(int ACharCount) const {
  // Computed in 64 bits so that ToCount sees the true product: 10 characters of at most 2 bytes
  // give 22.
  return ToCount((static_cast<std::int64_t>(ACharCount) + 1) * MaxCharSize());
}

int TIdMBCSEncoding::GetMaxCharCount(int AByteCount) const { return AByteCount; }

TIdBytes TIdMBCSEncoding::GetPreamble() const {
  switch (FCodePage) {
    case 1200: return {0xFF, 0xFE};
    case 1201: return {0xFE, 0xFF};
    case 65001: return {0xEF, 0xBB, 0xBF};
    default: return {};
  }
}

int TIdMBCSEncoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  return ToCount(SystemCodePageEncode(FCharsetName, AChars, ACharCount, nullptr, 0));
}

int TIdMBCSEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  return static_cast<int>(SystemCodePageEncode(FCharsetName, AChars, ACharCount, ABytes, AByteCount));
}

int TIdMBCSEncoding::CountChars(const std::uint8_t* ABytes, int AByteCount) const {
  return ToCount(SystemCodePageDecode(FCharsetName, ABytes, AByteCount, nullptr, 0));
}

int TIdMBCSEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  return static_cast<int>(SystemCodePageDecode(FCharsetName, ABytes, AByteCount, AChars, ACharCount));
}
