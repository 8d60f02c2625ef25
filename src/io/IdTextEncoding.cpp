// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "io/IdTextEncodingSink.h"
#include "rtl/Exception.h"

using namespace IdTextCodec;

namespace {

// Holds the public side of the text encodings: it checks arguments, then passes plain spans to the
// four virtual hooks CountBytes, EncodeChars, CountChars and DecodeBytes that each encoding
// supplies. Forms that return a new array or text count first, allocate that much, convert and
// trim to what was written. Forms that fill a caller's array count first too, and check the room
// before writing. Bad arguments raise through the small helpers at the top, so the hooks can rely
// on valid spans.
[[noreturn]] void RaiseCharIndex(std::int64_t AIndex) {
  throw Exception(Format(u"Character index out of bounds (%d)", {AIndex}));
}
[[noreturn]] void RaiseCount(std::int64_t ACount) { throw Exception(Format(u"Invalid count (%d)", {ACount})); }
[[noreturn]] void RaiseDestIndex(std::int64_t AIndex) {
  throw Exception(Format(u"Invalid destination index (%d)", {AIndex}));
}
[[noreturn]] void RaiseDestArray() { throw Exception(u"Invalid destination array"); }
[[noreturn]] void RaiseSourceArray() { throw Exception(u"Invalid source array"); }

// Sizes go through ToCount, so an array too long for a 32-bit count raises instead of wrapping to
// a wrong length.
int Length(const TIdWideChars& A) { return ToCount(static_cast<std::int64_t>(A.size())); }
int Length(const TIdBytes& A) { return ToCount(static_cast<std::int64_t>(A.size())); }
int Length(const String& A) { return ToCount(static_cast<std::int64_t>(A.size())); }

// A range of a 0-based array: the index must lie inside it and the count must fit behind it.
void CheckArrayRange(int ALength, int AIndex, int ACount, void (*ARaiseIndex)(std::int64_t)) {
  // ARaiseIndex lets the caller choose the message for a bad index. With length 10 and index 7, a
  // count of 3 passes and 4 raises.
  if (ACount < 0) RaiseCount(ACount);
  if (AIndex < 0 || AIndex >= ALength) ARaiseIndex(AIndex);
  // Subtracting from the length cannot overflow, as adding AIndex and ACount could.
  if (ACount > ALength - AIndex) RaiseCount(ACount);
}

// The 1-based twin of CheckArrayRange. In a text of length 5, index 5 allows a count of 1 (5 - 5 +
// 1), and index 6 raises.
void CheckTextRange(int ALength, int AIndex, int ACount) {
  if (ACount < 0) RaiseCount(ACount);
  if (AIndex < 1 || AIndex > ALength) RaiseCharIndex(AIndex);
  if (ACount > ALength - AIndex + 1) RaiseCount(ACount);
}

// With 8 elements and index 6, a need of 3 raises because 2 are left. An index equal to the length
// is refused even when nothing is needed, so an empty destination is too.
void CheckDestination(int ALength, int AIndex, int ANeeded) {
  if (AIndex < 0 || AIndex >= ALength) RaiseDestIndex(AIndex);
  if (ANeeded > ALength - AIndex) RaiseDestArray();
}

}  // namespace

// Narrows a 64-bit size to the signed 32-bit counts of the interface; 2147483647 is the largest
// that passes.
int IdTextCodec::ToCount(std::int64_t ACount) {
  if (ACount > INT_MAX) RaiseCount(ACount);
  return static_cast<int>(ACount);
}

// ---- IIdTextEncoding: checked entry points ----

int IIdTextEncoding::GetByteCount(const char16_t* AChars, int ACharCount) const {
  if (ACharCount < 0) RaiseCount(ACharCount);
  // Zero is answered before the null check, because an empty array may hand over a null pointer.
  if (ACharCount == 0) return 0;
  if (!AChars) RaiseSourceArray();
  return CountBytes(AChars, ACharCount);
}

int IIdTextEncoding::GetBytes(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const {
  if (ACharCount < 0) RaiseCount(ACharCount);
  // Both counts are checked before the early return, so a negative AByteCount raises even when
  // there is nothing to convert.
  if (AByteCount < 0) RaiseCount(AByteCount);
  if (ACharCount == 0) return 0;
  if (!AChars) RaiseSourceArray();
  // A null destination raises even with an AByteCount of 0, so this form cannot be used to ask for
  // the size; GetByteCount does that.
  if (!ABytes) RaiseDestArray();
  return EncodeChars(AChars, ACharCount, ABytes, AByteCount);
}

int IIdTextEncoding::GetCharCount(const std::uint8_t* ABytes, int AByteCount) const {
  if (AByteCount < 0) RaiseCount(AByteCount);
  if (AByteCount == 0) return 0;
  if (!ABytes) RaiseSourceArray();
  return CountChars(ABytes, AByteCount);
}

// ACharCount is the room in AChars in UTF-16 code units, and the result is how many were written.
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
  // A count of 0 returns before the range check, so the index is not looked at, even for an empty
  // array.
  if (ACharCount == 0) return 0;
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  return CountBytes(AChars.data() + ACharIndex, ACharCount);
}

int IIdTextEncoding::GetByteCount(const String& AText) const { return GetByteCount(AText.data(), Length(AText)); }

int IIdTextEncoding::GetByteCount(const String& AText, int ACharIndex, int ACharCount) const {
  if (ACharCount == 0) return 0;
  CheckTextRange(Length(AText), ACharIndex, ACharCount);
  // Text indexes start at 1, so ACharIndex 1 points at the first code unit.
  return CountBytes(AText.data() + ACharIndex - 1, ACharCount);
}

TIdBytes IIdTextEncoding::GetBytes(const TIdWideChars& AChars) const {
  if (AChars.empty()) return {};
  return GetBytes(AChars, 0, Length(AChars));
}

// Runs over the characters twice, once to size the array and once to fill it. In UTF-8, "aé€"
// counts 1 + 2 + 3 = 6 bytes.
TIdBytes IIdTextEncoding::GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount) const {
  if (ACharCount == 0) return {};
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  const char16_t* LChars = AChars.data() + ACharIndex;
  TIdBytes LResult(static_cast<std::size_t>(CountBytes(LChars, ACharCount)));
  // The conversion finishes before resize is entered, so data() still points at the full array;
  // the resize then drops whatever was not written.
  LResult.resize(static_cast<std::size_t>(EncodeChars(LChars, ACharCount, LResult.data(), Length(LResult))));
  return LResult;
}

// Writes into the caller's array, which is never grown, and returns the number of bytes written.
int IIdTextEncoding::GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount, TIdBytes& VBytes,
                              int AByteIndex) const {
  if (ACharCount == 0) return 0;
  CheckArrayRange(Length(AChars), ACharIndex, ACharCount, RaiseCharIndex);
  const char16_t* LChars = AChars.data() + ACharIndex;
  const int LNeeded = CountBytes(LChars, ACharCount);
  // Checked before anything is written, so VBytes is unchanged if the room is too small.
  CheckDestination(Length(VBytes), AByteIndex, LNeeded);
  // The limit is LNeeded rather than all the room left, so bytes behind the converted part stay as
  // they were.
  return EncodeChars(LChars, ACharCount, VBytes.data() + AByteIndex, LNeeded);
}

// The whole text needs no range check, so it goes straight to the hooks.
TIdBytes IIdTextEncoding::GetBytes(const String& AText) const {
  if (AText.empty()) return {};
  const int LCount = Length(AText);
  TIdBytes LResult(static_cast<std::size_t>(CountBytes(AText.data(), LCount)));
  LResult.resize(static_cast<std::size_t>(EncodeChars(AText.data(), LCount, LResult.data(), Length(LResult))));
  return LResult;
}

// Mixes both index bases: ACharIndex counts from 1 and AByteIndex from 0, so 3 and 0 read from the
// third code unit and write to the first byte.
int IIdTextEncoding::GetBytes(const String& AText, int ACharIndex, int ACharCount, TIdBytes& VBytes,
                              int AByteIndex) const {
  if (ACharCount == 0) return 0;
  CheckTextRange(Length(AText), ACharIndex, ACharCount);
  const char16_t* LChars = AText.data() + ACharIndex - 1;
  const int LNeeded = CountBytes(LChars, ACharCount);
  CheckDestination(Length(VBytes), AByteIndex, LNeeded);
  return EncodeChars(LChars, ACharCount, VBytes.data() + AByteIndex, LNeeded);
}

// Relies on the pointer form to return 0 for an empty array before it looks at the pointer.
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
  // Elements are code units, not characters: a 4-byte UTF-8 sequence decodes to a surrogate pair
  // and takes 2.
  TIdWideChars LResult(static_cast<std::size_t>(CountChars(LBytes, AByteCount)));
  LResult.resize(static_cast<std::size_t>(DecodeBytes(LBytes, AByteCount, LResult.data(), Length(LResult))));
  return LResult;
}

// Decoding twin of the GetBytes form that fills an array: VChars keeps its size, and the room from
// ACharIndex is checked before the first write.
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

// Each call stands alone and carries nothing over from the last. If the UTF-8 bytes C3 A9 are
// split between two calls, each gives U+FFFD instead of one "é", so a caller reading in pieces
// must cut between characters.
String IIdTextEncoding::GetString(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const {
  if (AByteCount == 0) return {};
  CheckArrayRange(Length(ABytes), AByteIndex, AByteCount, RaiseDestIndex);
  const std::uint8_t* LBytes = ABytes.data() + AByteIndex;
  // The zeros are only filler for DecodeBytes to overwrite. The length comes from its result, so a
  // zero character in the data stays in the text.
  String LResult(static_cast<std::size_t>(CountChars(LBytes, AByteCount)), u'\0');
  LResult.resize(static_cast<std::size_t>(DecodeBytes(LBytes, AByteCount, LResult.data(), Length(LResult))));
  return LResult;
}
