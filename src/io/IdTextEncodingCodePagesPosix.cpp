// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncodingCodePages.h"

#include "io/IdTextEncodingSink.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

using namespace IdTextCodec;

namespace {

// Maps code page numbers to iconv names and runs the conversions through iconv. Each encode or
// decode opens its own descriptor, hands it to IconvRun and closes it on return, so no shift state
// carries over between calls. IconvRun owns the loop and the output space, while a callback from
// the caller decides what replaces refused input and how much of it to skip. The UTF-16 side names
// its byte order, because plain "UTF-16" lets iconv write or interpret a byte order mark.
constexpr const char* HostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The iconv name of a code page; empty when there is no rule for it.
std::string IconvNameOfCodePage(int ACodePage) {
  struct TNamed {
    int CodePage;
    const char* Name;
  };
  // Searched before the numeric ranges below, so an entry here wins over them: 20866 gives KOI8-R,
  // not IBM866.
  static constexpr TNamed Named[] = {
      {1200, "UTF-16LE"},        {1201, "UTF-16BE"},     {10000, "MACINTOSH"},    {12000, "UTF-32LE"},
      {12001, "UTF-32BE"},       {20106, "DIN_66003"},   {20107, "SEN_850200_B"}, {20108, "NS_4551-1"},
      {20127, "ANSI_X3.4-1968"}, {20261, "T.61-8BIT"},   {20269, "ISO_6937"},     {20866, "KOI8-R"},
      {20932, "EUC-JP"},         {20936, "GB2312"},      {21866, "KOI8-U"},       {38598, "ISO-8859-8"},
      {50220, "ISO-2022-JP"},    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},  {50225, "ISO-2022-KR"},
      {51932, "EUC-JP"},         {51936, "GB2312"},      {51949, "EUC-KR"},       {54936, "GB18030"},
      {65000, "UTF-7"},          {65001, "UTF-8"},
  };
  for (const TNamed& LNamed : Named) {
    if (LNamed.CodePage == ACodePage) return LNamed.Name;
  }
  char LName[32];
  if (ACodePage >= 28591 && ACodePage <= 28606) {
    // 28591 becomes ISO-8859-1 and 28605 becomes ISO-8859-15.
    std::snprintf(LName, sizeof LName, "ISO-8859-%d", ACodePage - 28590);
  } else if (ACodePage > 20000 && ACodePage < 21000) {
    std::snprintf(LName, sizeof LName, "IBM%03d", ACodePage - 20000);  // the EBCDIC pages
  } else if (ACodePage == 37) {
    std::snprintf(LName, sizeof LName, "IBM%03d", ACodePage);
  } else if (ACodePage > 0 && ACodePage < 20000) {
    std::snprintf(LName, sizeof LName, "CP%d", ACodePage);
  } else {
    // Reached by 0, negative numbers and unlisted pages from 21000 up, apart from the ISO-8859
    // range. SystemCodePageName handles 0 before it gets here.
    return {};
  }
  return LName;
}

class TIconv {
public:
  TIconv(const char* ATo, const char* AFrom) : FHandle(iconv_open(ATo, AFrom)) {}
  ~TIconv() {
    if (Valid()) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // iconv_open reports failure as -1, not as null, so a null test would miss it.
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as fits; answers false with errno set when it stopped early.
  bool Convert(const char*& VIn, std::size_t& VInLeft, char*& VOut, std::size_t& VOutLeft) {
    // The cast only satisfies iconv's non-const parameter. iconv advances both pointers and both
    // counts even when it stops early, which is what lets the caller resume where it left off.
    return iconv(FHandle, const_cast<char**>(&VIn), &VInLeft, &VOut, &VOutLeft) != static_cast<std::size_t>(-1);
  }
  bool Flush(char*& VOut, std::size_t& VOutLeft) {
    // A null input asks for the bytes that return a stateful charset such as ISO-2022-JP to its
    // initial state.
    return iconv(FHandle, nullptr, nullptr, &VOut, &VOutLeft) != static_cast<std::size_t>(-1);
  }

private:
  iconv_t FHandle;
};

// What stands in for input the conversion refuses: either text to convert in its place
// (encoding: the code page's own "?") or output written as it is (decoding: U+FFFD).
struct TReplacement {
  const char* Data;
  std::size_t Size;
  std::size_t Skip;  // input bytes it stands for
  bool Convert;
};

// Runs one conversion to the end. A null output only counts (through a scratch buffer);
// otherwise output stops where the space ends, at a character boundary.
template <typename TOnError>
std::int64_t IconvRun(TIconv& AConv, const char* AIn, std::size_t AInLeft, char* AOut, std::size_t AOutSize,
                      TOnError AOnError) {
  char LScratch[512];
  const bool LCountOnly = AOut == nullptr;
  char* LOut = LCountOnly ? LScratch : AOut;
  std::size_t LOutLeft = LCountOnly ? sizeof LScratch : AOutSize;
  std::int64_t LCounted = 0;
  // Drains the scratch buffer when counting; answers false when real output is full.
  auto LMakeRoom = [&]() {
    if (!LCountOnly) return false;
    // Only the used part of the scratch buffer is added; the final return adds the last, partly
    // filled one.
    LCounted += static_cast<std::int64_t>(sizeof LScratch - LOutLeft);
    LOut = LScratch;
    LOutLeft = sizeof LScratch;
    return true;
  };
  auto LPutReplacement = [&](const TReplacement& AReplacement) {
    if (AReplacement.Convert) {
      const char* LIn = AReplacement.Data;
      std::size_t LInLeft = AReplacement.Size;
      char* const LSavedOut = LOut;
      const std::size_t LSavedOutLeft = LOutLeft;
      // Only E2BIG counts as no room. The saved position is then put back, so the replacement can
      // be tried again whole after the scratch buffer is drained.
      if (AConv.Convert(LIn, LInLeft, LOut, LOutLeft) || errno != E2BIG) return true;
      LOut = LSavedOut;
      LOutLeft = LSavedOutLeft;
      return false;
    }
    if (LOutLeft < AReplacement.Size) return false;
    std::memcpy(LOut, AReplacement.Data, AReplacement.Size);
    LOut += AReplacement.Size;
    LOutLeft -= AReplacement.Size;
    return true;
  };
  while (AInLeft > 0) {
    // Success means that all remaining input was consumed, so AInLeft needs no further look.
    if (AConv.Convert(AIn, AInLeft, LOut, LOutLeft)) break;
    if (errno == E2BIG) {
      if (!LMakeRoom()) return LOut - AOut;
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off by the end of the input.
    const TReplacement LReplacement = AOnError(AIn, AInLeft);
    // After a drain the loop converts again from the same input, meets the same refusal and now
    // has an empty scratch buffer for the replacement.
    if (!LPutReplacement(LReplacement)) {
      if (!LMakeRoom()) return LOut - AOut;
      continue;
    }
    // The limit keeps the unsigned AInLeft from wrapping below zero.
    const std::size_t LSkip = std::min(LReplacement.Skip, AInLeft);
    AIn += LSkip;
    AInLeft -= LSkip;
  }
  while (!AConv.Flush(LOut, LOutLeft) && errno == E2BIG) {
    if (!LMakeRoom()) break;
  }
  if (LCountOnly) return LCounted + static_cast<std::int64_t>(sizeof LScratch - LOutLeft);
  return LOut - AOut;
}

constexpr char16_t QuestionMark[] = u"?";
constexpr char16_t Replacement[] = {ReplacementChar};

}  // namespace

std::int64_t SystemCodePageEncode(const std::string& AName, const char16_t* AChars, int ACharCount,
                                  std::uint8_t* ABytes, int AByteCount) {
  TIconv LConv(AName.c_str(), HostUtf16);
  auto LOnError = [](const char* AIn, std::size_t AInLeft) {
    // One UTF-16 unit is skipped by default, and four bytes when a whole surrogate pair was
    // refused, so D83D DE00 yields one "?" and not two. The units are copied out because AIn is a
    // plain byte pointer.
    std::size_t LSkip = 2;
    if (AInLeft >= 4) {
      char16_t LPair[2];
      std::memcpy(LPair, AIn, sizeof LPair);
      if (IsHighSurrogate(LPair[0]) && IsLowSurrogate(LPair[1])) LSkip = 4;
    }
    // The "?" goes through the same descriptor as UTF-16 text, which gives the page's own byte for
    // it, such as 0x6F in IBM037.
    return TReplacement{reinterpret_cast<const char*>(QuestionMark), 2, LSkip, true};
  };
  return IconvRun(LConv, reinterpret_cast<const char*>(AChars), 2 * static_cast<std::size_t>(ACharCount),
                  reinterpret_cast<char*>(ABytes), static_cast<std::size_t>(AByteCount), LOnError);
}

std::int64_t SystemCodePageDecode(const std::string& AName, const std::uint8_t* ABytes, int AByteCount,
                                  char16_t* AChars, int ACharCount) {
  TIconv LConv(HostUtf16, AName.c_str());
  auto LOnError = [](const char*, std::size_t) {
    // The output side is already UTF-16, so U+FFFD is copied unconverted. Skipping a single byte
    // lets decoding pick up again at the very next one.
    return TReplacement{reinterpret_cast<const char*>(Replacement), 2, 1, false};
  };
  // IconvRun measures in bytes: the capacity is doubled going in and the result halved coming out.
  return IconvRun(LConv, reinterpret_cast<const char*>(ABytes), static_cast<std::size_t>(AByteCount),
                  reinterpret_cast<char*>(AChars), 2 * static_cast<std::size_t>(ACharCount), LOnError) /
         2;
}

std::string SystemCodePageName(int ACodePage) {
  // Page 0 takes the charset of the process's current locale, so the answer can change after
  // setlocale.
  return ACodePage == 0 ? std::string(nl_langinfo(CODESET)) : IconvNameOfCodePage(ACodePage);
}

bool SystemCodePageConvertible(const std::string& AName) {
  // An empty name, the sign of a page without a rule, is rejected before iconv sees it. The two
  // test descriptors are closed at once.
  return !AName.empty() && TIconv(AName.c_str(), HostUtf16).Valid() && TIconv(HostUtf16, AName.c_str()).Valid();
}

// The size follows from the number alone, except for page 0, where only the name can tell.
int SystemCodePageMaxCharSize(int ACodePage, const std::string& AName) {
  switch (ACodePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 20932:
    case 20936:
    case 51932:
    case 51936:
    case 51949: return 2;
    case 1200:
    case 1201:
    case 12000:
    case 12001:
    case 54936:
    case 65001: return 4;
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 65000: return 5;
    case 0: return AName == "UTF-8" ? 4 : 1;
    default: return 1;
  }
}
