#include "io/IdTextEncoding.h"

#include "rtl/Exception.h"
#include "io/IdException.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace {

constexpr char16_t ReplacementChar = 0xFFFD;

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }
bool IsSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDFFF; }

[[noreturn]] void RaiseCharIndex(std::int64_t AIndex) {
  throw Exception(Format(u"Character index out of bounds (%d)", {AIndex}));
}
[[noreturn]] void RaiseCount(std::int64_t ACount) { throw Exception(Format(u"Invalid count (%d)", {ACount})); }
[[noreturn]] void RaiseDestIndex(std::int64_t AIndex) {
  throw Exception(Format(u"Invalid destination index (%d)", {AIndex}));
}
[[noreturn]] void RaiseDestArray() { throw Exception(u"Invalid destination array"); }
[[noreturn]] void RaiseSourceArray() { throw Exception(u"Invalid source array"); }

// Counts are 32-bit; a conversion that would grow past that is refused rather than wrapped.
int ToCount(std::int64_t ACount) {
  if (ACount > INT_MAX) RaiseCount(ACount);
  return static_cast<int>(ACount);
}

int Length(const TIdWideChars& A) { return ToCount(static_cast<std::int64_t>(A.size())); }
int Length(const TIdBytes& A) { return ToCount(static_cast<std::int64_t>(A.size())); }
int Length(const String& A) { return ToCount(static_cast<std::int64_t>(A.size())); }

// A range of a 0-based array: the index must lie inside it and the count must fit behind it.
void CheckArrayRange(int ALength, int AIndex, int ACount, void (*ARaiseIndex)(std::int64_t)) {
  if (ACount < 0) RaiseCount(ACount);
  if (AIndex < 0 || AIndex >= ALength) ARaiseIndex(AIndex);
  if (ACount > ALength - AIndex) RaiseCount(ACount);
}

void CheckTextRange(int ALength, int AIndex, int ACount) {
  if (ACount < 0) RaiseCount(ACount);
  if (AIndex < 1 || AIndex > ALength) RaiseCharIndex(AIndex);
  if (ACount > ALength - AIndex + 1) RaiseCount(ACount);
}

void CheckDestination(int ALength, int AIndex, int ANeeded) {
  if (AIndex < 0 || AIndex >= ALength) RaiseDestIndex(AIndex);
  if (ANeeded > ALength - AIndex) RaiseDestArray();
}

// Output of the hand-written decoders and encoders: a null buffer only counts. Whole characters
// are written or none, so a full buffer stops the conversion at a character boundary.
template <typename T>
class TSink {
public:
  TSink(T* AOut, int ACapacity) : FOut(AOut), FCapacity(AOut ? ACapacity : INT_MAX) {}

  // Once a character did not fit, nothing more goes in, so the output stays a prefix.
  bool Fits(int ACount) const { return !FFull && FPos + ACount <= FCapacity; }
  bool Full() const { return FFull; }
  std::int64_t Pos() const { return FPos; }

  bool Put(T A) {
    if (!Fits(1)) return Stop();
    if (FOut) FOut[FPos] = A;
    ++FPos;
    return true;
  }
  bool Put(T A, T B) {
    if (!Fits(2)) return Stop();
    if (FOut) {
      FOut[FPos] = A;
      FOut[FPos + 1] = B;
    }
    FPos += 2;
    return true;
  }
  bool Put(T A, T B, T C) {
    if (!Fits(3)) return Stop();
    if (FOut) {
      FOut[FPos] = A;
      FOut[FPos + 1] = B;
      FOut[FPos + 2] = C;
    }
    FPos += 3;
    return true;
  }
  bool Put(T A, T B, T C, T D) {
    if (!Fits(4)) return Stop();
    if (FOut) {
      FOut[FPos] = A;
      FOut[FPos + 1] = B;
      FOut[FPos + 2] = C;
      FOut[FPos + 3] = D;
    }
    FPos += 4;
    return true;
  }

  void SetFull() { FFull = true; }

private:
  bool Stop() {
    FFull = true;
    return false;
  }

  T* FOut;
  std::int64_t FCapacity;
  std::int64_t FPos = 0;
  bool FFull = false;
};

using TByteSink = TSink<std::uint8_t>;
using TCharSink = TSink<char16_t>;

// ---- UTF-8 ----

void Utf8Encode(const char16_t* AChars, int ACount, TByteSink& VOut) {
  for (int I = 0; I < ACount && !VOut.Full(); ++I) {
    char32_t C = AChars[I];
    if (C < 0x80) {
      VOut.Put(static_cast<std::uint8_t>(C));
      continue;
    }
    if (C < 0x800) {
      VOut.Put(static_cast<std::uint8_t>(0xC0 | (C >> 6)), static_cast<std::uint8_t>(0x80 | (C & 0x3F)));
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(C)) && I + 1 < ACount && IsLowSurrogate(AChars[I + 1])) {
      C = 0x10000 + ((C - 0xD800) << 10) + (AChars[I + 1] - 0xDC00);
      if (VOut.Put(static_cast<std::uint8_t>(0xF0 | (C >> 18)), static_cast<std::uint8_t>(0x80 | ((C >> 12) & 0x3F)),
                   static_cast<std::uint8_t>(0x80 | ((C >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (C & 0x3F)))) {
        ++I;
      }
      continue;
    }
    if (IsSurrogate(static_cast<char16_t>(C))) C = ReplacementChar;
    VOut.Put(static_cast<std::uint8_t>(0xE0 | (C >> 12)), static_cast<std::uint8_t>(0x80 | ((C >> 6) & 0x3F)),
             static_cast<std::uint8_t>(0x80 | (C & 0x3F)));
  }
}

// The length of the sequence a lead byte starts and the allowed range of its second byte
// (which rules out overlong forms, surrogates and code points above U+10FFFF); 0 for a byte
// that cannot start one.
struct TUtf8Lead {
  int Length;
  std::uint8_t Low;
  std::uint8_t High;
};

TUtf8Lead Utf8LeadOf(std::uint8_t ALead) {
  if (ALead >= 0xC2 && ALead <= 0xDF) return {2, 0x80, 0xBF};
  if (ALead == 0xE0) return {3, 0xA0, 0xBF};
  if (ALead == 0xED) return {3, 0x80, 0x9F};
  if (ALead >= 0xE1 && ALead <= 0xEF) return {3, 0x80, 0xBF};
  if (ALead == 0xF0) return {4, 0x90, 0xBF};
  if (ALead >= 0xF1 && ALead <= 0xF3) return {4, 0x80, 0xBF};
  if (ALead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
void Utf8Decode(const std::uint8_t* ABytes, int ACount, TCharSink& VOut) {
  int I = 0;
  while (I < ACount && !VOut.Full()) {
    const std::uint8_t LLead = ABytes[I];
    if (LLead < 0x80) {
      if (VOut.Put(LLead)) ++I;
      continue;
    }
    const TUtf8Lead LInfo = Utf8LeadOf(LLead);
    int J = I + 1;
    char32_t LCode = LLead & (0x7F >> LInfo.Length);
    bool LValid = LInfo.Length > 0;
    std::uint8_t LLow = LInfo.Low;
    std::uint8_t LHigh = LInfo.High;
    for (int K = 1; LValid && K < LInfo.Length; ++K) {
      if (J >= ACount || ABytes[J] < LLow || ABytes[J] > LHigh) {
        LValid = false;
        break;
      }
      LCode = (LCode << 6) | (ABytes[J] & 0x3F);
      ++J;
      LLow = 0x80;
      LHigh = 0xBF;
    }
    bool LPut;
    if (!LValid) {
      LPut = VOut.Put(ReplacementChar);
    } else if (LCode < 0x10000) {
      LPut = VOut.Put(static_cast<char16_t>(LCode));
    } else {
      LCode -= 0x10000;
      LPut = VOut.Put(static_cast<char16_t>(0xD800 + (LCode >> 10)), static_cast<char16_t>(0xDC00 + (LCode & 0x3FF)));
    }
    if (LPut) I = J;
  }
}

// ---- UTF-7 ----

constexpr char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool IsUtf7Direct(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'\'' ||
         C == u'(' || C == u')' || C == u',' || C == u'-' || C == u'.' || C == u'/' || C == u':' || C == u'?' ||
         C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
}

constexpr int Base64Value(std::uint8_t B) {
  if (B >= 'A' && B <= 'Z') return B - 'A';
  if (B >= 'a' && B <= 'z') return B - 'a' + 26;
  if (B >= '0' && B <= '9') return B - '0' + 52;
  if (B == '+') return 62;
  if (B == '/') return 63;
  return -1;
}

// The bytes still owed to close a run holding ABits pending bits: one last sextet and "-".
int Utf7RunTail(int ABits) { return (ABits > 0 ? 1 : 0) + 1; }

// Runs end with "-" always; inside a run "+" is encoded like any other character, which keeps
// the output within 3n + 2 bytes.
void Utf7Encode(const char16_t* AChars, int ACount, TByteSink& VOut) {
  int I = 0;
  while (I < ACount && !VOut.Full()) {
    const char16_t C = AChars[I];
    if (IsUtf7Direct(C)) {
      if (VOut.Put(static_cast<std::uint8_t>(C))) ++I;
      continue;
    }
    if (C == u'+') {
      if (VOut.Put('+', '-')) ++I;
      continue;
    }
    // A run. A character goes in only with room left to close the run after it.
    std::uint32_t LBits = 0;
    int LBitCount = 0;
    bool LOpened = false;
    bool LOutOfSpace = false;
    while (I < ACount && !IsUtf7Direct(AChars[I])) {
      char16_t LUnits[2] = {AChars[I], 0};
      int LUnitCount = 1;
      if (IsHighSurrogate(LUnits[0]) && I + 1 < ACount && IsLowSurrogate(AChars[I + 1])) {
        LUnits[1] = AChars[I + 1];
        LUnitCount = 2;
      } else if (IsSurrogate(LUnits[0])) {
        LUnits[0] = ReplacementChar;
      }
      const int LNewBits = LBitCount + 16 * LUnitCount;
      if (!VOut.Fits((LOpened ? 0 : 1) + LNewBits / 6 + Utf7RunTail(LNewBits % 6))) {
        LOutOfSpace = true;
        break;
      }
      if (!LOpened) {
        VOut.Put('+');
        LOpened = true;
      }
      for (int K = 0; K < LUnitCount; ++K) {
        LBits = (LBits << 16) | LUnits[K];
        LBitCount += 16;
        while (LBitCount >= 6) {
          LBitCount -= 6;
          VOut.Put(static_cast<std::uint8_t>(Base64Chars[(LBits >> LBitCount) & 0x3F]));
        }
        LBits &= (1u << LBitCount) - 1;
      }
      I += LUnitCount;
    }
    // The close was reserved with the run's last character, so it always fits.
    if (LOpened) {
      if (LBitCount > 0) VOut.Put(static_cast<std::uint8_t>(Base64Chars[(LBits << (6 - LBitCount)) & 0x3F]));
      VOut.Put('-');
    }
    if (LOutOfSpace) VOut.SetFull();
  }
}

// Decoded UTF-16 units of base64 runs, checked for pairing.
class TUtf7Units {
public:
  explicit TUtf7Units(TCharSink& AOut) : FOut(AOut) {}

  void Add(char16_t AUnit) {
    if (FHigh) {
      const char16_t LHigh = FHigh;
      FHigh = 0;
      if (IsLowSurrogate(AUnit)) {
        FOut.Put(LHigh, AUnit);
        return;
      }
      FOut.Put(ReplacementChar);
    }
    if (IsHighSurrogate(AUnit)) {
      FHigh = AUnit;
    } else {
      FOut.Put(IsLowSurrogate(AUnit) ? ReplacementChar : AUnit);
    }
  }
  // A high surrogate left at the end of a run has lost its partner.
  void EndRun() {
    if (FHigh) FOut.Put(ReplacementChar);
    FHigh = 0;
  }

private:
  TCharSink& FOut;
  char16_t FHigh = 0;
};

// Malformed input costs one U+FFFD per byte above 127, per unpaired surrogate, and per run that
// is empty (a "+" not followed by "-" or base64) or ends with a partial code unit.
void Utf7Decode(const std::uint8_t* ABytes, int ACount, TCharSink& VOut) {
  TUtf7Units LUnits(VOut);
  int I = 0;
  while (I < ACount && !VOut.Full()) {
    const std::uint8_t B = ABytes[I];
    if (B != '+') {
      VOut.Put(B < 0x80 ? static_cast<char16_t>(B) : ReplacementChar);
      ++I;
      continue;
    }
    ++I;
    if (I < ACount && ABytes[I] == '-') {
      VOut.Put(u'+');
      ++I;
      continue;
    }
    std::uint32_t LBits = 0;
    int LBitCount = 0;
    int LUnitCount = 0;
    for (int LValue; I < ACount && (LValue = Base64Value(ABytes[I])) >= 0; ++I) {
      LBits = (LBits << 6) | static_cast<std::uint32_t>(LValue);
      LBitCount += 6;
      if (LBitCount >= 16) {
        LBitCount -= 16;
        LUnits.Add(static_cast<char16_t>(LBits >> LBitCount));
        LBits &= (1u << LBitCount) - 1;
        ++LUnitCount;
      }
    }
    LUnits.EndRun();
    if (LUnitCount == 0 || LBitCount >= 6 || LBits != 0) VOut.Put(ReplacementChar);
    if (I < ACount && ABytes[I] == '-') ++I;
  }
}

// ---- Code pages through iconv ----

constexpr const char* HostUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The iconv name of a code page; empty when there is no rule for it.
std::string IconvNameOfCodePage(int ACodePage) {
  struct TNamed {
    int CodePage;
    const char* Name;
  };
  static constexpr TNamed Named[] = {
      {1200, "UTF-16LE"},       {1201, "UTF-16BE"},     {10000, "MACINTOSH"},   {12000, "UTF-32LE"},
      {12001, "UTF-32BE"},      {20106, "DIN_66003"},   {20107, "SEN_850200_B"}, {20108, "NS_4551-1"},
      {20127, "ANSI_X3.4-1968"}, {20261, "T.61-8BIT"},  {20269, "ISO_6937"},    {20866, "KOI8-R"},
      {20932, "EUC-JP"},        {20936, "GB2312"},      {21866, "KOI8-U"},      {38598, "ISO-8859-8"},
      {50220, "ISO-2022-JP"},   {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
      {51932, "EUC-JP"},        {51936, "GB2312"},      {51949, "EUC-KR"},      {54936, "GB18030"},
      {65000, "UTF-7"},         {65001, "UTF-8"},
  };
  for (const TNamed& LNamed : Named) {
    if (LNamed.CodePage == ACodePage) return LNamed.Name;
  }
  char LName[32];
  if (ACodePage >= 28591 && ACodePage <= 28606) {
    std::snprintf(LName, sizeof LName, "ISO-8859-%d", ACodePage - 28590);
  } else if (ACodePage > 20000 && ACodePage < 21000) {
    std::snprintf(LName, sizeof LName, "IBM%03d", ACodePage - 20000);  // the EBCDIC pages
  } else if (ACodePage == 37) {
    std::snprintf(LName, sizeof LName, "IBM%03d", ACodePage);
  } else if (ACodePage > 0 && ACodePage < 20000) {
    std::snprintf(LName, sizeof LName, "CP%d", ACodePage);
  } else {
    return {};
  }
  return LName;
}

// The longest character of a code page in bytes.
int MaxCharSizeOfCodePage(int ACodePage, const std::string& AName) {
  switch (ACodePage) {
    case 932: case 936: case 949: case 950: case 1361: case 20932: case 20936: case 51932: case 51936:
    case 51949:
      return 2;
    case 1200: case 1201: case 12000: case 12001: case 54936: case 65001:
      return 4;
    case 50220: case 50221: case 50222: case 50225: case 65000:
      return 5;
    case 0:
      return AName == "UTF-8" ? 4 : 1;
    default:
      return 1;
  }
}

class TIconv {
public:
  TIconv(const char* ATo, const char* AFrom) : FHandle(iconv_open(ATo, AFrom)) {}
  ~TIconv() {
    if (Valid()) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as fits; answers false with errno set when it stopped early.
  bool Convert(const char*& VIn, std::size_t& VInLeft, char*& VOut, std::size_t& VOutLeft) {
    return iconv(FHandle, const_cast<char**>(&VIn), &VInLeft, &VOut, &VOutLeft) != static_cast<std::size_t>(-1);
  }
  bool Flush(char*& VOut, std::size_t& VOutLeft) {
    return iconv(FHandle, nullptr, nullptr, &VOut, &VOutLeft) != static_cast<std::size_t>(-1);
  }

private:
  iconv_t FHandle;
};

bool CodePageConvertible(const std::string& AName) {
  return !AName.empty() && TIconv(AName.c_str(), HostUtf16).Valid() && TIconv(HostUtf16, AName.c_str()).Valid();
}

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
    if (AConv.Convert(AIn, AInLeft, LOut, LOutLeft)) break;
    if (errno == E2BIG) {
      if (!LMakeRoom()) return LOut - AOut;
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off by the end of the input.
    const TReplacement LReplacement = AOnError(AIn, AInLeft);
    if (!LPutReplacement(LReplacement)) {
      if (!LMakeRoom()) return LOut - AOut;
      continue;
    }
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

// ---- Shared encodings ----

// The object of one class, made on first use. The function-local static settles a race
// between threads asking for the first time: exactly one makes it, the others wait for it.
template <class TEncoding>
const std::shared_ptr<IIdTextEncoding>& SharedEncoding() {
  static const std::shared_ptr<IIdTextEncoding> LEncoding = std::make_shared<TEncoding>();
  return LEncoding;
}

const std::shared_ptr<IIdTextEncoding>& SharedEncodingOfKind(TIdTextEncodingKind AKind) {
  switch (AKind) {
    case ek8Bit: return SharedEncoding<TId8BitEncoding>();
    case ekASCII: return SharedEncoding<TIdASCIIEncoding>();
    case ekUTF16BE: return SharedEncoding<TIdUTF16BigEndianEncoding>();
    case ekUTF16LE: return SharedEncoding<TIdUTF16LittleEndianEncoding>();
    case ekUTF7: return SharedEncoding<TIdUTF7Encoding>();
    case ekUTF8: return SharedEncoding<TIdUTF8Encoding>();
    default: return SharedEncoding<TIdMBCSEncoding>();
  }
}

}  // namespace

// ---- IIdTextEncoding: checked entry points ----

int IIdTextEncoding::GetByteCount(const char16_t* AChars, int ACharCount) const {
  if (ACharCount < 0) RaiseCount(ACharCount);
  if (ACharCount == 0) return 0;
  if (!AChars) RaiseSourceArray();
  return CountBytes(AChars, ACharCount);
}

int IIdTextEncoding::GetBytes(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  if (ACharCount < 0) RaiseCount(ACharCount);
  if (AByteCount < 0) RaiseCount(AByteCount);
  if (ACharCount == 0) return 0;
  if (!AChars) RaiseSourceArray();
  if (!ABytes) RaiseDestArray();
  return EncodeChars(AChars, ACharCount, ABytes, AByteCount);
}

int IIdTextEncoding::GetCharCount(const std::uint8_t* ABytes, int AByteCount) const {
  if (AByteCount < 0) RaiseCount(AByteCount);
  if (AByteCount == 0) return 0;
  if (!ABytes) RaiseSourceArray();
  return CountChars(ABytes, AByteCount);
}

int IIdTextEncoding::GetChars(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  if (AByteCount < 0) RaiseCount(AByteCount);
  if (ACharCount < 0) RaiseCount(ACharCount);
  if (AByteCount == 0) return 0;
  if (!ABytes) RaiseSourceArray();
  if (!AChars) RaiseDestArray();
  return DecodeBytes(ABytes, AByteCount, AChars, ACharCount);
}

// ---- IIdTextEncoding: array and text forms ----

int IIdTextEncoding::GetByteCount(const TIdWideChars& AChars) const {
  return GetByteCount(AChars.data(), Length(AChars));
}

int IIdTextEncoding::GetByteCount(const TIdWideChars& AChars, int ACharIndex, int ACharCount) const {
  if (ACharCount == 0) return 0;
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  return CountBytes(AChars.data() + ACharIndex, ACharCount);
}

int IIdTextEncoding::GetByteCount(const String& AText) const { return GetByteCount(AText.data(), Length(AText)); }

int IIdTextEncoding::GetByteCount(const String& AText, int ACharIndex, int ACharCount) const {
  if (ACharCount == 0) return 0;
  CheckTextRange(Length(AText), ACharIndex, ACharCount);
  return CountBytes(AText.data() + ACharIndex - 1, ACharCount);
}

TIdBytes IIdTextEncoding::GetBytes(const TIdWideChars& AChars) const {
  if (AChars.empty()) return {};
  return GetBytes(AChars, 0, Length(AChars));
}

TIdBytes IIdTextEncoding::GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount) const {
  if (ACharCount == 0) return {};
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  const char16_t* LChars = AChars.data() + ACharIndex;
  TIdBytes LResult(static_cast<std::size_t>(CountBytes(LChars, ACharCount)));
  LResult.resize(static_cast<std::size_t>(EncodeChars(LChars, ACharCount, LResult.data(), Length(LResult))));
  return LResult;
}

int IIdTextEncoding::GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount, TIdBytes& VBytes,
                              int AByteIndex) const {
  if (ACharCount == 0) return 0;
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  const char16_t* LChars = AChars.data() + ACharIndex;
  const int LNeeded = CountBytes(LChars, ACharCount);
  CheckDestination(Length(VBytes), AByteIndex, LNeeded);
  return EncodeChars(LChars, ACharCount, VBytes.data() + AByteIndex, LNeeded);
}

TIdBytes IIdTextEncoding::GetBytes(const String& AText) const {
  if (AText.empty()) return {};
  const int LCount = Length(AText);
  TIdBytes LResult(static_cast<std::size_t>(CountBytes(AText.data(), LCount)));
  LResult.resize(static_cast<std::size_t>(EncodeChars(AText.data(), LCount, LResult.data(), Length(LResult))));
  return LResult;
}

int IIdTextEncoding::GetBytes(const String& AText, int ACharIndex, int ACharCount, TIdBytes& VBytes,
                              int AByteIndex) const {
  if (ACharCount == 0) return 0;
  CheckTextRange(Length(AText), ACharIndex, ACharCount);
  const char16_t* LChars = AText.data() + ACharIndex - 1;
  const int LNeeded = CountBytes(LChars, ACharCount);
  CheckDestination(Length(VBytes), AByteIndex, LNeeded);
  return EncodeChars(LChars, ACharCount, VBytes.data() + AByteIndex, LNeeded);
}

int IIdTextEncoding::GetCharCount(const TIdBytes& ABytes) const { return GetCharCount(ABytes.data(), Length(ABytes)); }

int IIdTextEncoding::GetCharCount(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const {
  if (AByteCount == 0) return 0;
  CheckArrayRange(Length(ABytes), AByteIndex, AByteCount, RaiseDestIndex);
  return CountChars(ABytes.data() + AByteIndex, AByteCount);
}

TIdWideChars IIdTextEncoding::GetChars(const TIdBytes& ABytes) const {
  if (ABytes.empty()) return {};
  return GetChars(ABytes, 0, Length(ABytes));
}

TIdWideChars IIdTextEncoding::GetChars(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const {
  if (AByteCount == 0) return {};
  CheckArrayRange(Length(ABytes), AByteIndex, AByteCount, RaiseDestIndex);
  const std::uint8_t* LBytes = ABytes.data() + AByteIndex;
  TIdWideChars LResult(static_cast<std::size_t>(CountChars(LBytes, AByteCount)));
  LResult.resize(static_cast<std::size_t>(DecodeBytes(LBytes, AByteCount, LResult.data(), Length(LResult))));
  return LResult;
}

int IIdTextEncoding::GetChars(const TIdBytes& ABytes, int AByteIndex, int AByteCount, TIdWideChars& VChars,
                              int ACharIndex) const {
  if (AByteCount == 0) return 0;
  CheckArrayRange(Length(ABytes), AByteIndex, AByteCount, RaiseDestIndex);
  const std::uint8_t* LBytes = ABytes.data() + AByteIndex;
  const int LNeeded = CountChars(LBytes, AByteCount);
  CheckDestination(Length(VChars), ACharIndex, LNeeded);
  return DecodeBytes(LBytes, AByteCount, VChars.data() + ACharIndex, LNeeded);
}

String IIdTextEncoding::GetString(const TIdBytes& ABytes) const {
  if (ABytes.empty()) return {};
  return GetString(ABytes, 0, Length(ABytes));
}

String IIdTextEncoding::GetString(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const {
  if (AByteCount == 0) return {};
  CheckArrayRange(Length(ABytes), AByteIndex, AByteCount, RaiseDestIndex);
  const std::uint8_t* LBytes = ABytes.data() + AByteIndex;
  String LResult(static_cast<std::size_t>(CountChars(LBytes, AByteCount)), u'\0');
  LResult.resize(static_cast<std::size_t>(DecodeBytes(LBytes, AByteCount, LResult.data(), Length(LResult))));
  return LResult;
}

// ---- Single-byte encodings ----

int TIdASCIIEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  const int LCount = std::min(ACharCount, AByteCount);
  for (int I = 0; I < LCount; ++I) ABytes[I] = AChars[I] < 128 ? static_cast<std::uint8_t>(AChars[I]) : '?';
  return LCount;
}

int TIdASCIIEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  const int LCount = std::min(ACharCount, AByteCount);
  for (int I = 0; I < LCount; ++I) AChars[I] = ABytes[I] < 128 ? ABytes[I] : ReplacementChar;
  return LCount;
}

int TId8BitEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  const int LCount = std::min(ACharCount, AByteCount);
  for (int I = 0; I < LCount; ++I) ABytes[I] = AChars[I] < 256 ? static_cast<std::uint8_t>(AChars[I]) : '?';
  return LCount;
}

int TId8BitEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  const int LCount = std::min(ACharCount, AByteCount);
  for (int I = 0; I < LCount; ++I) AChars[I] = ABytes[I];
  return LCount;
}

// ---- UTF-16 ----

int TIdUTF16LittleEndianEncoding::GetMaxByteCount(int ACharCount) const {
  return ToCount(2 * static_cast<std::int64_t>(ACharCount) + 2);
}

int TIdUTF16LittleEndianEncoding::GetMaxCharCount(int AByteCount) const {
  return AByteCount / 2 + AByteCount % 2 + 1;
}

TIdBytes TIdUTF16LittleEndianEncoding::GetPreamble() const { return {0xFF, 0xFE}; }
TIdBytes TIdUTF16BigEndianEncoding::GetPreamble() const { return {0xFE, 0xFF}; }

int TIdUTF16LittleEndianEncoding::CountBytes(const char16_t*, int ACharCount) const {
  return ToCount(2 * static_cast<std::int64_t>(ACharCount));
}

int TIdUTF16LittleEndianEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes,
                                              int AByteCount) const {
  const int LCount = std::min(ACharCount, AByteCount / 2);
  const bool LBig = BigEndian();
  for (int I = 0; I < LCount; ++I) {
    const auto LLow = static_cast<std::uint8_t>(AChars[I] & 0xFF);
    const auto LHigh = static_cast<std::uint8_t>(AChars[I] >> 8);
    ABytes[2 * I] = LBig ? LHigh : LLow;
    ABytes[2 * I + 1] = LBig ? LLow : LHigh;
  }
  return 2 * LCount;
}

int TIdUTF16LittleEndianEncoding::CountChars(const std::uint8_t*, int AByteCount) const { return AByteCount / 2; }

int TIdUTF16LittleEndianEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars,
                                              int ACharCount) const {
  const int LCount = std::min(ACharCount, AByteCount / 2);
  const bool LBig = BigEndian();
  for (int I = 0; I < LCount; ++I) {
    const std::uint8_t LFirst = ABytes[2 * I];
    const std::uint8_t LSecond = ABytes[2 * I + 1];
    AChars[I] = LBig ? static_cast<char16_t>((LFirst << 8) | LSecond) : static_cast<char16_t>((LSecond << 8) | LFirst);
  }
  return LCount;
}

// ---- Code pages ----

TIdMBCSEncoding::TIdMBCSEncoding(int ACodePage) : TIdTextEncodingBase(false, 1), FCodePage(ACodePage) {
  if (ACodePage == 0) {
    FCharsetName = nl_langinfo(CODESET);
  } else {
    FCharsetName = IconvNameOfCodePage(ACodePage);
  }
  if (!CodePageConvertible(FCharsetName) && ACodePage == 20127) {
    for (int LFallback : {1252, 437}) {
      FCodePage = LFallback;
      FCharsetName = IconvNameOfCodePage(LFallback);
      if (CodePageConvertible(FCharsetName)) break;
    }
  }
  if (!CodePageConvertible(FCharsetName)) {
    throw EIdException(Format(u"Invalid codepage (%d)", {std::int64_t(FCodePage)}));
  }
  SetMaxCharSize(MaxCharSizeOfCodePage(FCodePage, FCharsetName));
}

TIdMBCSEncoding::TIdMBCSEncoding(int ACodePage, int AMaxCharSize)
    : TIdTextEncodingBase(AMaxCharSize == 1, AMaxCharSize), FCodePage(ACodePage) {}

int TIdMBCSEncoding::GetMaxByteCount(int ACharCount) const {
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

namespace {

constexpr char16_t QuestionMark[] = u"?";
constexpr char16_t Replacement[] = {ReplacementChar};

// Characters the code page lacks become its own "?"; a surrogate pair counts as one character.
std::int64_t CodePageEncode(const std::string& AName, const char16_t* AChars, int ACharCount, std::uint8_t* ABytes,
                            int AByteCount) {
  TIconv LConv(AName.c_str(), HostUtf16);
  auto LOnError = [](const char* AIn, std::size_t AInLeft) {
    std::size_t LSkip = 2;
    if (AInLeft >= 4) {
      char16_t LPair[2];
      std::memcpy(LPair, AIn, sizeof LPair);
      if (IsHighSurrogate(LPair[0]) && IsLowSurrogate(LPair[1])) LSkip = 4;
    }
    return TReplacement{reinterpret_cast<const char*>(QuestionMark), 2, LSkip, true};
  };
  return IconvRun(LConv, reinterpret_cast<const char*>(AChars), 2 * static_cast<std::size_t>(ACharCount),
                  reinterpret_cast<char*>(ABytes), static_cast<std::size_t>(AByteCount), LOnError);
}

// Bytes the code page cannot decode become U+FFFD, one per byte.
std::int64_t CodePageDecode(const std::string& AName, const std::uint8_t* ABytes, int AByteCount, char16_t* AChars,
                            int ACharCount) {
  TIconv LConv(HostUtf16, AName.c_str());
  auto LOnError = [](const char*, std::size_t) {
    return TReplacement{reinterpret_cast<const char*>(Replacement), 2, 1, false};
  };
  return IconvRun(LConv, reinterpret_cast<const char*>(ABytes), static_cast<std::size_t>(AByteCount),
                  reinterpret_cast<char*>(AChars), 2 * static_cast<std::size_t>(ACharCount), LOnError) / 2;
}

}  // namespace

int TIdMBCSEncoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  return ToCount(CodePageEncode(FCharsetName, AChars, ACharCount, nullptr, 0));
}

int TIdMBCSEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  return static_cast<int>(CodePageEncode(FCharsetName, AChars, ACharCount, ABytes, AByteCount));
}

int TIdMBCSEncoding::CountChars(const std::uint8_t* ABytes, int AByteCount) const {
  return ToCount(CodePageDecode(FCharsetName, ABytes, AByteCount, nullptr, 0));
}

int TIdMBCSEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  return static_cast<int>(CodePageDecode(FCharsetName, ABytes, AByteCount, AChars, ACharCount));
}

// ---- UTF-7 and UTF-8: our own code, no iconv ----

TIdUTF7Encoding::TIdUTF7Encoding() : TIdMBCSEncoding(65000, 5) {}

int TIdUTF7Encoding::GetMaxByteCount(int ACharCount) const {
  return ToCount(3 * static_cast<std::int64_t>(ACharCount) + 2);
}

int TIdUTF7Encoding::GetMaxCharCount(int AByteCount) const { return AByteCount; }

int TIdUTF7Encoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  TByteSink LSink(nullptr, 0);
  Utf7Encode(AChars, ACharCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF7Encoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  TByteSink LSink(ABytes, AByteCount);
  Utf7Encode(AChars, ACharCount, LSink);
  return static_cast<int>(LSink.Pos());
}

int TIdUTF7Encoding::CountChars(const std::uint8_t* ABytes, int AByteCount) const {
  TCharSink LSink(nullptr, 0);
  Utf7Decode(ABytes, AByteCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF7Encoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  TCharSink LSink(AChars, ACharCount);
  Utf7Decode(ABytes, AByteCount, LSink);
  return static_cast<int>(LSink.Pos());
}

TIdUTF8Encoding::TIdUTF8Encoding() : TIdUTF7Encoding(65001, 4) {}

int TIdUTF8Encoding::GetMaxByteCount(int ACharCount) const {
  return ToCount(3 * static_cast<std::int64_t>(ACharCount) + 3);
}

int TIdUTF8Encoding::GetMaxCharCount(int AByteCount) const { return ToCount(std::int64_t(AByteCount) + 1); }

int TIdUTF8Encoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  TByteSink LSink(nullptr, 0);
  Utf8Encode(AChars, ACharCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF8Encoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  TByteSink LSink(ABytes, AByteCount);
  Utf8Encode(AChars, ACharCount, LSink);
  return static_cast<int>(LSink.Pos());
}

int TIdUTF8Encoding::CountChars(const std::uint8_t* ABytes, int AByteCount) const {
  TCharSink LSink(nullptr, 0);
  Utf8Decode(ABytes, AByteCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF8Encoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const {
  TCharSink LSink(AChars, ACharCount);
  Utf8Decode(ABytes, AByteCount, LSink);
  return static_cast<int>(LSink.Pos());
}

// ---- Selectors ----

const TIdTextEncodingKind DefaultTextEncodingKind = ekASCII;

std::shared_ptr<IIdTextEncoding> TextEncodingOfKind(std::uint8_t AKind) {
  auto LKind = static_cast<TIdTextEncodingKind>(AKind & 0x7F);
  if (LKind == ekDefault) LKind = DefaultTextEncodingKind == ekDefault ? ekASCII : DefaultTextEncodingKind;
  if (LKind > ekUTF8) LKind = ekOSDefault;
  return SharedEncodingOfKind(LKind);
}

std::shared_ptr<IIdTextEncoding> TextEncodingOfCodePage(std::uint16_t ACodePage) {
  switch (ACodePage) {
    case 20127: return TextEncodingOfKind(ekASCII);
    case 1200: return TextEncodingOfKind(ekUTF16LE);
    case 1201: return TextEncodingOfKind(ekUTF16BE);
    case 65000: return TextEncodingOfKind(ekUTF7);
    case 65001: return TextEncodingOfKind(ekUTF8);
    default: return std::make_shared<TIdMBCSEncoding>(ACodePage);
  }
}

void EnsureTextEncoding(std::shared_ptr<IIdTextEncoding>& VEncoding, TIdTextEncodingKind AKind) {
  if (!VEncoding) VEncoding = TextEncodingOfKind(AKind);
}

std::shared_ptr<IIdTextEncoding> PickTextEncoding(const std::shared_ptr<IIdTextEncoding>& AEncoding,
                                                  const std::shared_ptr<IIdTextEncoding>& AFallback,
                                                  TIdTextEncodingKind AKind) {
  if (AEncoding) return AEncoding;
  if (AFallback) return AFallback;
  return TextEncodingOfKind(AKind);
}
