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

int EncodedSize(UINT ACodePage, const char16_t* AChars, int ACharCount) {
  return ACharCount == 0 ? 0 : WideCharToMultiByte(ACodePage, 0, Wide(AChars), ACharCount, nullptr, 0, nullptr, nullptr);
}

}  // namespace

std::int64_t SystemCodePageEncode(const std::string& AName, const char16_t* AChars, int ACharCount, std::uint8_t* ABytes,
                                  int AByteCount) {
  const UINT LCodePage = CodePageOf(AName);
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
  return WideCharToMultiByte(LCodePage, 0, Wide(AChars), LChars, reinterpret_cast<char*>(ABytes), AByteCount, nullptr,
                             nullptr);
}

std::int64_t SystemCodePageDecode(const std::string& AName, const std::uint8_t* ABytes, int AByteCount, char16_t* AChars,
                                  int ACharCount) {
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
