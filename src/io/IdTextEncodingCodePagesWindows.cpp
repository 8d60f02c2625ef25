// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncodingCodePages.h"

#include "io/IdTextEncodingSink.h"

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

using namespace IdTextCodec;

namespace {

// The code page's number from its name here, which is the number itself.
UINT CodePageOf(const std::string& AName) { return static_cast<UINT>(std::stoul(AName)); }

const wchar_t* Wide(const char16_t* AChars) { return reinterpret_cast<const wchar_t*>(AChars); }

// Pages that hold every character, and pages whose conversion takes no flags.
bool HoldsEveryCharacter(UINT ACodePage) {
  return ACodePage == 65001 || ACodePage == 65000 || ACodePage == 54936 || ACodePage == 1200 || ACodePage == 1201 ||
         ACodePage == 12000 || ACodePage == 12001;
}
bool TakesNoFlags(UINT ACodePage) {
  return HoldsEveryCharacter(ACodePage) || (ACodePage >= 50220 && ACodePage <= 50229) ||
         (ACodePage >= 57002 && ACodePage <= 57011) || ACodePage == 42;
}

// No best fit: a character the page lacks becomes its "?", not a look-alike ("é" is no "e").
DWORD EncodeFlags(UINT ACodePage) { return TakesNoFlags(ACodePage) ? 0 : WC_NO_BEST_FIT_CHARS; }

int EncodedSize(UINT ACodePage, const char16_t* AChars, int ACharCount) {
  return ACharCount == 0 ? 0
                         : WideCharToMultiByte(ACodePage, EncodeFlags(ACodePage), Wide(AChars), ACharCount, nullptr, 0,
                                               nullptr, nullptr);
}

// The system replaces each half of a surrogate pair that a page lacks; the pair is one
// character and gets one "?", so it goes in as one character the page lacks (U+FFFF).
bool CollapsePairs(UINT ACodePage, const char16_t* AChars, int ACharCount, std::u16string& VText) {
  if (HoldsEveryCharacter(ACodePage) || std::none_of(AChars, AChars + ACharCount, IsHighSurrogate)) return false;
  VText.clear();
  for (int I = 0; I < ACharCount; ++I) {
    if (IsHighSurrogate(AChars[I]) && I + 1 < ACharCount && IsLowSurrogate(AChars[I + 1])) {
      VText += u'\uFFFF';
      ++I;
    } else {
      VText += AChars[I];
    }
  }
  return true;
}

}  // namespace

std::int64_t SystemCodePageEncode(const std::string& AName, const char16_t* AChars, int ACharCount,
                                  std::uint8_t* ABytes, int AByteCount) {
  const UINT LCodePage = CodePageOf(AName);
  std::u16string LCollapsed;
  if (CollapsePairs(LCodePage, AChars, ACharCount, LCollapsed)) {
    AChars = LCollapsed.data();
    ACharCount = static_cast<int>(LCollapsed.size());
  }
  int LChars = ACharCount;
  const int LNeeded = EncodedSize(LCodePage, AChars, LChars);
  if (ABytes == nullptr || LNeeded <= AByteCount) {
    if (ABytes == nullptr || LNeeded == 0) return LNeeded;
  } else {
    // The longest run of whole characters whose bytes fit.
    int LLow = 0;
    int LHigh = ACharCount;
    while (LLow < LHigh) {
      const int LMiddle = LLow + (LHigh - LLow + 1) / 2;
      if (EncodedSize(LCodePage, AChars, LMiddle) <= AByteCount) {
        LLow = LMiddle;
      } else {
        LHigh = LMiddle - 1;
      }
    }
    if (LLow > 0 && IsLowSurrogate(AChars[LLow])) --LLow;
    LChars = LLow;
    if (LChars == 0) return 0;
  }
  return WideCharToMultiByte(LCodePage, EncodeFlags(LCodePage), Wide(AChars), LChars, reinterpret_cast<char*>(ABytes),
                             AByteCount, nullptr, nullptr);
}

std::int64_t SystemCodePageDecode(const std::string& AName, const std::uint8_t* ABytes, int AByteCount,
                                  char16_t* AChars, int ACharCount) {
  const UINT LCodePage = CodePageOf(AName);
  if (AByteCount == 0) return 0;
  const auto* LBytes = reinterpret_cast<const char*>(ABytes);
  const int LNeeded = MultiByteToWideChar(LCodePage, 0, LBytes, AByteCount, nullptr, 0);
  if (AChars == nullptr) return LNeeded;
  if (LNeeded <= ACharCount) {
    return MultiByteToWideChar(LCodePage, 0, LBytes, AByteCount, reinterpret_cast<wchar_t*>(AChars), ACharCount);
  }
  // Decoded whole, then cut where the space ends without splitting a surrogate pair.
  std::vector<wchar_t> LAll(static_cast<std::size_t>(LNeeded));
  MultiByteToWideChar(LCodePage, 0, LBytes, AByteCount, LAll.data(), LNeeded);
  int LCount = ACharCount;
  if (LCount > 0 && IsLowSurrogate(static_cast<char16_t>(LAll[static_cast<std::size_t>(LCount)]))) --LCount;
  std::copy_n(LAll.data(), LCount, reinterpret_cast<wchar_t*>(AChars));
  return LCount;
}

std::string SystemCodePageName(int ACodePage) {
  return std::to_string(ACodePage == 0 ? GetACP() : static_cast<UINT>(ACodePage));
}

bool SystemCodePageConvertible(const std::string& AName) {
  return !AName.empty() && IsValidCodePage(CodePageOf(AName));
}

int SystemCodePageMaxCharSize(int, const std::string& AName) {
  CPINFO LInfo{};
  return GetCPInfo(CodePageOf(AName), &LInfo) ? static_cast<int>(LInfo.MaxCharSize) : 1;
}
