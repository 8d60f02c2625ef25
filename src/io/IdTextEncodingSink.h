// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the text encodings' own files share: code-unit tests, the count limit and the sink
// that the hand-written codecs write through.
#include <climits>
#include <cstdint>

namespace IdTextCodec {

constexpr char16_t ReplacementChar = 0xFFFD;

inline bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }
inline bool IsSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDFFF; }

// Counts are 32-bit; a conversion that would grow past that is refused ("Invalid count")
// rather than wrapped.
int ToCount(std::int64_t ACount);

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

}  // namespace IdTextCodec
