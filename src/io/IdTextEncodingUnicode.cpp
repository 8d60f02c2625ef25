// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "io/IdTextEncodingSink.h"

#include <algorithm>

using namespace IdTextCodec;

namespace {

// ---- UTF-8 ----

void Utf8Encode(const char16_t* AChars, int ACount, TByteSink& VOut) {
  // A Put that does not fit marks the sink full, which ends the loop with only whole characters
  // written.
  for (int I = 0; I < ACount && !VOut.Full(); ++I) {
    char32_t C = AChars[I];
    if (C < 0x80) {
      VOut.Put(static_cast<std::uint8_t>(C));
      continue;
    }
    if (C < 0x800) {
      // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
      VOut.Put(static_cast<std::uint8_t>(0xC0 | (C >> 6)), static_cast<std::uint8_t>(0x80 | (C & 0x3F)));
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(C)) && I + 1 < ACount && IsLowSurrogate(AChars[I + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written as F0 9F 98 80.
      C = 0x10000 + ((C - 0xD800) << 10) + (AChars[I + 1] - 0xDC00);
      if (VOut.Put(static_cast<std::uint8_t>(0xF0 | (C >> 18)), static_cast<std::uint8_t>(0x80 | ((C >> 12) & 0x3F)),
                   static_cast<std::uint8_t>(0x80 | ((C >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (C & 0x3F)))) {
        // The loop header steps over the high half; this steps over the low half, which must not
        // be encoded again on its own.
        ++I;
      }
      continue;
    }
    // An unpaired surrogate has no UTF-8 form and goes out as EF BF BD. It still takes three
    // bytes, so no unit costs more than three.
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
  // Low and High are inclusive and apply to the second byte only; later bytes range over 0x80 to
  // 0xBF.
  std::uint8_t Low;
  std::uint8_t High;
};

TUtf8Lead Utf8LeadOf(std::uint8_t ALead) {
  // C0 and C1 are left out because they could only start overlong forms.
  if (ALead >= 0xC2 && ALead <= 0xDF) return {2, 0x80, 0xBF};
  // E0 and ED need tighter limits than their neighbours, so both tests must come before the
  // general E1 to EF range.
  if (ALead == 0xE0) return {3, 0xA0, 0xBF};
  if (ALead == 0xED) return {3, 0x80, 0x9F};
  if (ALead >= 0xE1 && ALead <= 0xEF) return {3, 0x80, 0xBF};
  if (ALead == 0xF0) return {4, 0x90, 0xBF};
  if (ALead >= 0xF1 && ALead <= 0xF3) return {4, 0x80, 0xBF};
  // F4 90 would already be U+110000, hence the upper limit 0x8F.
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
    // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    // With length 0 the value goes unused.
    char32_t LCode = LLead & (0x7F >> LInfo.Length);
    bool LValid = LInfo.Length > 0;
    std::uint8_t LLow = LInfo.Low;
    std::uint8_t LHigh = LInfo.High;
    for (int K = 1; LValid && K < LInfo.Length; ++K) {
      // J stays on the byte that failed, so that byte is read afresh as a possible lead: E2 82 41
      // gives U+FFFD and then "A".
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
    // Input is consumed only if its output went in. Otherwise the sink is now full and the loop
    // ends.
    if (LPut) I = J;
  }
}

// ---- UTF-7 ----

constexpr char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Letters, digits and "/" are direct and are also base64 characters, so a run needs its closing
// "-" to keep following text from being read as part of it. "+" is not direct because it opens a
// run.
constexpr bool IsUtf7Direct(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'\'' || C == u'(' ||
         C == u')' || C == u',' || C == u'-' || C == u'.' || C == u'/' || C == u':' || C == u'?' || C == u' ' ||
         C == u'\t' || C == u'\r' || C == u'\n';
}

// The -1 for a byte outside the alphabet is what ends a run in Utf7Decode.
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
    // Fewer than 6 bits are pending between units, so with 16 more LBits never holds over 21 and
    // 32 bits suffice.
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
        // Replaced before its bits are packed, so the run carries only well-formed UTF-16.
        LUnits[0] = ReplacementChar;
      }
      const int LNewBits = LBitCount + 16 * LUnitCount;
      // Adds up the opening "+", the complete sextets and the tail. For a lone U+00E9 that is 1 +
      // 16 / 6 + 2 = 5 bytes, the length of "+AOk-".
      if (!VOut.Fits((LOpened ? 0 : 1) + LNewBits / 6 + Utf7RunTail(LNewBits % 6))) {
        LOutOfSpace = true;
        break;
      }
      // Opened only after the space check, so a run without room for its first character leaves no
      // stray "+".
      if (!LOpened) {
        VOut.Put('+');
        LOpened = true;
      }
      for (int K = 0; K < LUnitCount; ++K) {
        LBits = (LBits << 16) | LUnits[K];
        LBitCount += 16;
        // Sextets leave from the top: 16 bits give two and keep 4 pending.
        while (LBitCount >= 6) {
          LBitCount -= 6;
          VOut.Put(static_cast<std::uint8_t>(Base64Chars[(LBits >> LBitCount) & 0x3F]));
        }
        // Clears the bits already written, so that the next shift starts from the pending ones
        // alone.
        LBits &= (1u << LBitCount) - 1;
      }
      I += LUnitCount;
    }
    // The close was reserved with the run's last character, so it always fits.
    if (LOpened) {
      // The pending bits are padded with zeros on the right: 1001 becomes 100100, which is 36 or
      // "k".
      if (LBitCount > 0) VOut.Put(static_cast<std::uint8_t>(Base64Chars[(LBits << (6 - LBitCount)) & 0x3F]));
      VOut.Put('-');
    }
    // The space check broke off before any Put could fail, so the sink does not know it is full.
    // Without this the outer loop would come back to the same character forever.
    if (LOutOfSpace) VOut.SetFull();
  }
}

// Decoded UTF-16 units of base64 runs, checked for pairing.
class TUtf7Units {
public:
  explicit TUtf7Units(TCharSink& AOut) : FOut(AOut) {}

  // A high surrogate is held back until the next unit shows whether it has a partner. If it has
  // none, U+FFFD goes out first and the new unit is then judged by itself, as it may be a high
  // surrogate too.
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
  // Zero means nothing is held, which is unambiguous since no high surrogate is zero.
  char16_t FHigh = 0;
};

// Malformed input costs one U+FFFD per byte above 127, per unpaired surrogate, and per run that
// is empty (a "+" not followed by "-" or base64) or ends with a partial code unit.
void Utf7Decode(const std::uint8_t* ABytes, int ACount, TCharSink& VOut) {
  // Lives across all runs, but EndRun empties it after each one, so a pair cannot be joined from
  // two runs.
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
    // "+-" is the escape for a plain "+" and opens no run.
    if (I < ACount && ABytes[I] == '-') {
      VOut.Put(u'+');
      ++I;
      continue;
    }
    std::uint32_t LBits = 0;
    int LBitCount = 0;
    int LUnitCount = 0;
    // Stops at the first byte outside the base64 alphabet without consuming it.
    for (int LValue; I < ACount && (LValue = Base64Value(ABytes[I])) >= 0; ++I) {
      LBits = (LBits << 6) | static_cast<std::uint32_t>(LValue);
      LBitCount += 6;
      // A unit is complete at 16 bits and the surplus starts the next one: "AOk" carries 18 bits,
      // giving 0x00E9 with two left over.
      if (LBitCount >= 16) {
        LBitCount -= 16;
        LUnits.Add(static_cast<char16_t>(LBits >> LBitCount));
        LBits &= (1u << LBitCount) - 1;
        ++LUnitCount;
      }
    }
    LUnits.EndRun();
    // Proper padding is fewer than 6 bits, all zero. "+AOk-" leaves two zero bits and passes;
    // "+AO-" has 12 bits and no unit, so it costs one U+FFFD.
    if (LUnitCount == 0 || LBitCount >= 6 || LBits != 0) VOut.Put(ReplacementChar);
    // Only "-" is swallowed as the end of a run; another terminator stays and is decoded as
    // ordinary text.
    if (I < ACount && ABytes[I] == '-') ++I;
  }
}

}  // namespace

// ---- Single-byte encodings ----

int TIdSingleByteEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes,
                                       int AByteCount) const {
  // One unit maps to one byte, so the shorter side sets the length. Units are tested singly, and a
  // surrogate pair whose halves reach FLimit becomes two "?".
  const int LCount = std::min(ACharCount, AByteCount);
  for (int I = 0; I < LCount; ++I) ABytes[I] = AChars[I] < FLimit ? static_cast<std::uint8_t>(AChars[I]) : '?';
  return LCount;
}

int TIdSingleByteEncoding::DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars,
                                       int ACharCount) const {
  const int LCount = std::min(ACharCount, AByteCount);
  // Bytes below FLimit keep their value as the code unit.
  for (int I = 0; I < LCount; ++I) AChars[I] = ABytes[I] < FLimit ? ABytes[I] : ReplacementChar;
  return LCount;
}

// ---- UTF-16 ----

int TIdUTF16LittleEndianEncoding::GetMaxByteCount(int ACharCount) const {
  return ToCount(2 * static_cast<std::int64_t>(ACharCount) + 2);
}

// Rounds an odd byte up and adds one: 5 bytes give 4, while CountChars reports 2.
int TIdUTF16LittleEndianEncoding::GetMaxCharCount(int AByteCount) const { return AByteCount / 2 + AByteCount % 2 + 1; }

TIdBytes TIdUTF16LittleEndianEncoding::GetPreamble() const { return {0xFF, 0xFE}; }
TIdBytes TIdUTF16BigEndianEncoding::GetPreamble() const { return {0xFE, 0xFF}; }

int TIdUTF16LittleEndianEncoding::CountBytes(const char16_t*, int ACharCount) const {
  return ToCount(2 * static_cast<std::int64_t>(ACharCount));
}

int TIdUTF16LittleEndianEncoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes,
                                              int AByteCount) const {
  // Only whole units are written: 5 bytes of space take two units and the result is 4.
  const int LCount = std::min(ACharCount, AByteCount / 2);
  // Asked once for the whole loop. The bytes are placed by shifts, so the result does not depend
  // on the host's byte order.
  const bool LBig = BigEndian();
  for (int I = 0; I < LCount; ++I) {
    const auto LLow = static_cast<std::uint8_t>(AChars[I] & 0xFF);
    const auto LHigh = static_cast<std::uint8_t>(AChars[I] >> 8);
    ABytes[2 * I] = LBig ? LHigh : LLow;
    ABytes[2 * I + 1] = LBig ? LLow : LHigh;
  }
  return 2 * LCount;
}

// A trailing odd byte is not counted, in step with DecodeBytes, which leaves it unread.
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

// ---- UTF-7 and UTF-8: our own code, no iconv ----

TIdUTF7Encoding::TIdUTF7Encoding() : TIdMBCSEncoding(65000, 5) {}

int TIdUTF7Encoding::GetMaxByteCount(int ACharCount) const {
  // The bound is reached by a lone U+00E9, whose run takes 3 + 2 = 5 bytes.
  return ToCount(3 * static_cast<std::int64_t>(ACharCount) + 2);
}

// No input byte yields more than one unit, even when malformed.
int TIdUTF7Encoding::GetMaxCharCount(int AByteCount) const { return AByteCount; }

int TIdUTF7Encoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  // A null sink runs the real encoder without storing anything, so the count follows the same
  // rules as EncodeChars.
  TByteSink LSink(nullptr, 0);
  Utf7Encode(AChars, ACharCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF7Encoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  TByteSink LSink(ABytes, AByteCount);
  Utf7Encode(AChars, ACharCount, LSink);
  // Pos cannot pass the capacity, which is an int, so the cast loses nothing.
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

// The size, count and conversion methods inherited from the UTF-7 class are all replaced below.
TIdUTF8Encoding::TIdUTF8Encoding() : TIdUTF7Encoding(65001, 4) {}

int TIdUTF8Encoding::GetMaxByteCount(int ACharCount) const {
  // Three bytes per unit is the worst case, since a surrogate pair spreads its four bytes over two
  // units.
  return ToCount(3 * static_cast<std::int64_t>(ACharCount) + 3);
}

// The sum is made in 64 bits, so an AByteCount of INT_MAX reaches ToCount as a value too large
// rather than wrapping.
int TIdUTF8Encoding::GetMaxCharCount(int AByteCount) const { return ToCount(std::int64_t(AByteCount) + 1); }

int TIdUTF8Encoding::CountBytes(const char16_t* AChars, int ACharCount) const {
  TByteSink LSink(nullptr, 0);
  Utf8Encode(AChars, ACharCount, LSink);
  return ToCount(LSink.Pos());
}

int TIdUTF8Encoding::EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  // With 5 bytes of space and two surrogate pairs, the first fills 4 bytes, the second does not
  // fit and 4 is returned.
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
  // F0 9F 98 80 needs two units; with space for one nothing is written and the result is 0.
  TCharSink LSink(AChars, ACharCount);
  Utf8Decode(ABytes, AByteCount, LSink);
  return static_cast<int>(LSink.Pos());
}
