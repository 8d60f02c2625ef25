// SPDX-License-Identifier: Apache-2.0
#include "io/IdGlobal.h"

#include "rtl/Exception.h"
#include "io/IdException.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// Converts ranges of text and bytes through an encoding, parses numbers, compares, searches and
// splits text, and reads a millisecond counter. Most range arguments pass through AvailableLength,
// which clips them to what exists, while CopyBytes and BytesToNumber raise on a bad range instead.
// Conversions end in EncodeRange or DecodeRange, number parsing in TryTextToNumber, caseless
// comparison in SameFolded and splitting in ForEachPiece, so a change in one of these helpers
// reaches all its public callers. The functions keep no state between calls.
bool IsTrimmed(char16_t C) { return C <= 32; }

// Lengths of containers as 32-bit counts; longer ones are refused, never wrapped.
int CountOf(std::size_t ASize) {
  // The test has to come before the cast: a size above INT_MAX would not fit the int, and callers
  // use the result as a length.
  if (ASize > static_cast<std::size_t>(INT_MAX)) {
    throw Exception(Format(u"Invalid count (%d)", {static_cast<std::int64_t>(ASize)}));
  }
  return static_cast<int>(ASize);
}

// Answers a reference, not a pointer to own. VHolder belongs to the caller and keeps the default
// encoding alive while the reference is in use, so it must be declared in the caller's scope.
const IIdTextEncoding& ResolveEncoding(const std::shared_ptr<IIdTextEncoding>& AEncoding,
                                       std::shared_ptr<IIdTextEncoding>& VHolder) {
  if (AEncoding) return *AEncoding;
  VHolder = TextEncodingOfKind(ekDefault);
  return *VHolder;
}

// Works in two passes: GetByteCount sizes the array, GetBytes fills it, and the final resize cuts
// it to the bytes really written. An empty range returns before an encoding is looked up.
TIdBytes EncodeRange(const char16_t* AChars, int ACount, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  if (ACount <= 0) return {};
  std::shared_ptr<IIdTextEncoding> LHolder;
  const IIdTextEncoding& LEncoding = ResolveEncoding(AEncoding, LHolder);
  TIdBytes LResult(static_cast<std::size_t>(LEncoding.GetByteCount(AChars, ACount)));
  LResult.resize(static_cast<std::size_t>(LEncoding.GetBytes(AChars, ACount, LResult.data(), CountOf(LResult.size()))));
  return LResult;
}

// The mirror of EncodeRange: GetCharCount sizes the text, GetChars fills it, and the length is
// then set to what was produced.
String DecodeRange(const std::uint8_t* ABytes, int ACount, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  if (ACount <= 0) return {};
  std::shared_ptr<IIdTextEncoding> LHolder;
  const IIdTextEncoding& LEncoding = ResolveEncoding(AEncoding, LHolder);
  String LResult(static_cast<std::size_t>(LEncoding.GetCharCount(ABytes, ACount)), u'\0');
  LResult.resize(static_cast<std::size_t>(LEncoding.GetChars(ABytes, ACount, LResult.data(), CountOf(LResult.size()))));
  return LResult;
}

// ---- Case folding ----

// Lower case of one code unit by Unicode's simple mappings for Latin, Greek, Cyrillic,
// Armenian and the full-width Latin letters. Letters outside those blocks stay as they are.
char16_t LowerChar(char16_t C) {
  // For runs where the capital is even and its small letter follows: 0x100 becomes 0x101, and
  // 0x101 stays.
  auto LEvenUpper = [](char16_t A) { return static_cast<char16_t>(A | 1); };
  // For runs where the capital is odd: 0x139 becomes 0x13A, and 0x13A stays.
  auto LOddUpper = [](char16_t A) { return static_cast<char16_t>((A & 1) ? A + 1 : A); };
  if (C < 0x80) return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C;
  if (C < 0xC0) return C;
  // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
  if (C <= 0xDE) return C == 0xD7 ? C : static_cast<char16_t>(C + 32);
  if (C < 0x100) return C;
  if (C < 0x180) {
    if (C == 0x130) return u'i';
    // The small partner lies back in Latin-1; the even rule would give 0x179, another capital.
    if (C == 0x178) return 0xFF;
    if (C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return LOddUpper(C);
    return LEvenUpper(C);
  }
  if (C < 0x250) {
    // These digraphs have three forms, capital, title case and small, so two codes lead to one.
    if (C == 0x1C4 || C == 0x1C5) return 0x1C6;
    if (C == 0x1C7 || C == 0x1C8) return 0x1C9;
    if (C == 0x1CA || C == 0x1CB) return 0x1CC;
    if (C == 0x1F1 || C == 0x1F2) return 0x1F3;
    if (C >= 0x1CD && C <= 0x1DC) return LOddUpper(C);
    if ((C >= 0x1DE && C <= 0x1EF) || C == 0x1F4 || (C >= 0x1F8 && C <= 0x21F) || (C >= 0x222 && C <= 0x233) ||
        (C >= 0x246 && C <= 0x24F)) {
      return LEvenUpper(C);
    }
    return C;
  }
  if (C >= 0x386 && C <= 0x3AB) {
    if (C == 0x386) return 0x3AC;
    if (C >= 0x388 && C <= 0x38A) return static_cast<char16_t>(C + 37);
    if (C == 0x38C) return 0x3CC;
    if (C == 0x38E || C == 0x38F) return static_cast<char16_t>(C + 63);
    // The bounds leave out 0x390, which is already a small letter, and 0x3A2, which is unassigned.
    if (C >= 0x391 && C != 0x3A2) return static_cast<char16_t>(C + 32);
    return C;
  }
  if (C >= 0x3D8 && C <= 0x3EF) return LEvenUpper(C);
  if (C >= 0x400 && C <= 0x40F) return static_cast<char16_t>(C + 80);
  if (C >= 0x410 && C <= 0x42F) return static_cast<char16_t>(C + 32);
  if ((C >= 0x460 && C <= 0x481) || (C >= 0x48A && C <= 0x4BF) || (C >= 0x4D0 && C <= 0x52F)) return LEvenUpper(C);
  // This capital's partner stands at the far end of the run, which shifts the pairs between them
  // to odd capitals.
  if (C == 0x4C0) return 0x4CF;
  if (C >= 0x4C1 && C <= 0x4CE) return LOddUpper(C);
  if (C >= 0x531 && C <= 0x556) return static_cast<char16_t>(C + 48);
  // The gap from 0x1E96 to 0x1E9F holds letters that are not in capital and small pairs, so the
  // even rule must not touch them.
  if ((C >= 0x1E00 && C <= 0x1E95) || (C >= 0x1EA0 && C <= 0x1EFF)) return LEvenUpper(C);
  if (C >= 0xFF21 && C <= 0xFF3A) return static_cast<char16_t>(C + 32);
  return C;
}

// For comparisons: the lower case, with the letters that have two lower forms merged.
char16_t FoldChar(char16_t C) {
  switch (C) {
    case 0x3C2: return 0x3C3;  // final sigma
    case 0x17F: return u's';   // long s
    case 0xB5: return 0x3BC;   // micro sign
    default: return LowerChar(C);
  }
}

// Both pointers must have ACount units behind them; the callers check sizes first. Folding maps
// one unit to one unit, so texts of different length never match, and surrogate halves compare
// exactly. Equal units skip the folding.
bool SameFolded(const char16_t* A, const char16_t* B, std::size_t ACount) {
  for (std::size_t I = 0; I < ACount; ++I) {
    if (A[I] != B[I] && FoldChar(A[I]) != FoldChar(B[I])) return false;
  }
  return true;
}

// Position of ADelim in AText with a-z matching A-Z; npos when absent.
std::size_t FindAsciiCaseless(std::u16string_view AText, std::u16string_view ADelim) {
  // Without this test a longer delimiter would still fail the loop condition, but it spares the
  // scan.
  if (ADelim.size() > AText.size()) return std::u16string_view::npos;
  for (std::size_t I = 0; I + ADelim.size() <= AText.size(); ++I) {
    std::size_t J = 0;
    while (J < ADelim.size() && UpCase(AText[I + J]) == UpCase(ADelim[J])) ++J;
    if (J == ADelim.size()) return I;
  }
  return std::u16string_view::npos;
}

// ---- Numbers ----

// An optional sign and decimal digits, or "$" and hexadecimal digits, between AMin and AMax.
bool TryTextToNumber(std::u16string_view AText, std::int64_t AMin, std::int64_t AMax, std::int64_t& VValue) {
  while (!AText.empty() && IsTrimmed(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsTrimmed(AText.back())) AText.remove_suffix(1);
  // Text of nothing but blanks is refused, and front() below needs at least one character.
  if (AText.empty()) return false;
  bool LNegative = false;
  unsigned LBase = 10;
  // The sign and "$" exclude each other: in "-$10" the "$" reaches the digit loop and is refused
  // there.
  if (AText.front() == u'$') {
    LBase = 16;
    AText.remove_prefix(1);
  } else if (AText.front() == u'+' || AText.front() == u'-') {
    LNegative = AText.front() == u'-';
    AText.remove_prefix(1);
  }
  // Refuses a lone "$", "+" or "-".
  if (AText.empty()) return false;
  // The magnitude may reach |AMin| for a negative number.
  const std::uint64_t LLimit =
      LNegative ? static_cast<std::uint64_t>(-(AMin + 1)) + 1 : static_cast<std::uint64_t>(AMax);
  std::uint64_t LMagnitude = 0;
  for (char16_t C : AText) {
    const int LDigit = HexDigitToInt(C);
    // HexDigitToInt also knows the letters, so the comparison with the base is what refuses "12A"
    // as a decimal number.
    if (LDigit < 0 || static_cast<unsigned>(LDigit) >= LBase) return false;
    // Tests before multiplying, so the magnitude cannot overflow. With the limit 2147483647, the
    // magnitude 214748364 accepts a next digit 7, but for 8 the quotient is 214748363 and the text
    // is refused. The subtraction needs a limit of at least 15, which the callers' ranges satisfy.
    if (LMagnitude > (LLimit - static_cast<unsigned>(LDigit)) / LBase) return false;
    LMagnitude = LMagnitude * LBase + static_cast<unsigned>(LDigit);
  }
  // Negating while unsigned lets the lowest value through, whose magnitude has no positive signed
  // counterpart. VValue is written only on success.
  VValue = LNegative ? static_cast<std::int64_t>(0 - LMagnitude) : static_cast<std::int64_t>(LMagnitude);
  return true;
}

// Quotes the text as the caller passed it, blanks included, since TryTextToNumber trims only its
// own view.
[[noreturn]] void RaiseNotAnInteger(std::u16string_view AText) {
  throw EConvertError(Format(u"'%s' is not a valid integer value", {String(AText)}));
}

// Calls AAdd(piece, 1-based position in AText) for every non-empty piece.
template <typename TAdd>
void ForEachPiece(std::u16string_view AText, bool ATrim, std::u16string_view ADelim, TAdd AAdd) {
  // Counts the leading blanks cut off, so that positions still refer to the text the caller
  // passed.
  std::size_t LOffset = 0;
  if (ATrim) {
    while (LOffset < AText.size() && IsTrimmed(AText[LOffset])) ++LOffset;
    AText.remove_prefix(LOffset);
    while (!AText.empty() && IsTrimmed(AText.back())) AText.remove_suffix(1);
  }
  // AStart is an index into the trimmed view. For "  a,b" with trimming LOffset is 2, so "a" at
  // index 0 is reported at 3 and "b" at index 2 at 5.
  auto LAdd = [&](std::size_t AStart, std::size_t ACount) {
    const std::u16string_view LPiece = AText.substr(AStart, ACount);
    AAdd(ATrim ? Trim(LPiece) : String(LPiece), CountOf(LOffset + AStart + 1));
  };
  std::size_t LStart = 0;
  // An empty delimiter would be found at LStart again and again without advancing; skipping the
  // loop makes the whole text one piece.
  if (!ADelim.empty()) {
    for (std::size_t LPos; (LPos = AText.find(ADelim, LStart)) != std::u16string_view::npos;
         LStart = LPos + ADelim.size()) {
      // Two delimiters in a row, or one at the start, leave no characters between them and add
      // nothing.
      if (LPos > LStart) LAdd(LStart, LPos - LStart);
    }
  }
  // The text behind the last delimiter; a delimiter at the very end leaves nothing here.
  if (LStart < AText.size()) LAdd(LStart, AText.size() - LStart);
}

}  // namespace

// ---- Byte and text conversion ----

int AvailableLength(const TIdBytes& ABytes, int ALength, int AIndex) {
  // With 10 bytes and index 7, 3 are available; a length of 2 gives 2, while -1 or 50 gives 3.
  const int LSize = CountOf(ABytes.size());
  const int LAvailable = (AIndex < 0 || AIndex >= LSize) ? 0 : LSize - AIndex;
  return (ALength >= 0 && ALength < LAvailable) ? ALength : LAvailable;
}

int AvailableLength(std::u16string_view AText, int ALength, int AIndex) {
  const int LSize = CountOf(AText.size());
  // The extra 1 comes from the 1-based index: 5 characters from index 4 leave 2.
  const int LAvailable = (AIndex < 1 || AIndex > LSize) ? 0 : LSize - AIndex + 1;
  return (ALength >= 0 && ALength < LAvailable) ? ALength : LAvailable;
}

TIdBytes TextToBytes(const String& AText, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  return EncodeRange(AText.data(), CountOf(AText.size()), AEncoding);
}

TIdBytes TextToBytes(const String& AText, int ALength, int AIndex, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  const int LCount = AvailableLength(AText, ALength, AIndex);
  // A count above 0 also proves that AIndex lies inside the text, which the pointer arithmetic
  // below relies on.
  if (LCount <= 0) return {};
  return EncodeRange(AText.data() + AIndex - 1, LCount, AEncoding);
}

TIdBytes TextToBytes(char16_t AChar, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  return EncodeRange(&AChar, 1, AEncoding);
}

String BytesToText(const TIdBytes& ABytes, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  return DecodeRange(ABytes.data(), CountOf(ABytes.size()), AEncoding);
}

String BytesToText(const TIdBytes& ABytes, int AIndex, int ALength, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  const int LCount = AvailableLength(ABytes, ALength, AIndex);
  if (LCount <= 0) return {};
  return DecodeRange(ABytes.data() + AIndex, LCount, AEncoding);
}

namespace {

// Copies the value's bytes as they lie in memory: on a little-endian machine the 16-bit 0x1234
// gives 34 12.
template <typename T>
TIdBytes HostOrderBytes(T AValue) {
  TIdBytes LResult(sizeof AValue);
  std::memcpy(LResult.data(), &AValue, sizeof AValue);
  return LResult;
}

}  // namespace

TIdBytes NumberToBytes(std::uint8_t AValue) { return HostOrderBytes(AValue); }
TIdBytes NumberToBytes(std::uint16_t AValue) { return HostOrderBytes(AValue); }
TIdBytes NumberToBytes(std::uint32_t AValue) { return HostOrderBytes(AValue); }
TIdBytes NumberToBytes(std::uint64_t AValue) { return HostOrderBytes(AValue); }

template <typename T>
T BytesToNumber(const TIdBytes& ABytes, int AIndex) {
  // The sign is tested first, because a negative index cast to size_t would become huge and could
  // wrap in the sum.
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) + sizeof(T) > ABytes.size()) {
    throw Exception(u"Invalid source array");
  }
  T LValue;
  // Copied rather than read through a cast pointer, since AIndex need not be aligned for T.
  std::memcpy(&LValue, ABytes.data() + AIndex, sizeof LValue);
  return LValue;
}

// The template's body is visible only here, so other source files can link only against the types
// instantiated on these lines.
template std::uint16_t BytesToNumber<std::uint16_t>(const TIdBytes&, int);
template std::uint32_t BytesToNumber<std::uint32_t>(const TIdBytes&, int);
template std::uint64_t BytesToNumber<std::uint64_t>(const TIdBytes&, int);

void CopyBytes(const TIdBytes& ASource, int ASourceIndex, TIdBytes& VDest, int ALength, int ADestIndex) {
  if (ALength < 0) throw Exception(Format(u"Invalid count (%d)", {std::int64_t(ALength)}));
  // Returns before the index tests, so a zero length is accepted with whatever indexes come along.
  if (ALength == 0) return;
  if (ASourceIndex < 0 || static_cast<std::size_t>(ASourceIndex) + static_cast<std::size_t>(ALength) > ASource.size()) {
    throw Exception(u"Invalid source array");
  }
  if (ADestIndex < 0 || static_cast<std::size_t>(ADestIndex) + static_cast<std::size_t>(ALength) > VDest.size()) {
    throw Exception(u"Invalid destination array");
  }
  // Source and destination may be the same array with overlapping ranges, which memcpy does not
  // allow. Both ranges were tested before this, so an exception leaves VDest unchanged.
  std::memmove(VDest.data() + ADestIndex, ASource.data() + ASourceIndex, static_cast<std::size_t>(ALength));
}

void AppendToBytes(TIdBytes& VBytes, const TIdBytes& AAddition, int AIndex, int ALength) {
  // Counted before the resize: when an array is appended to itself, a later count would include
  // the new bytes.
  const int LCount = AvailableLength(AAddition, ALength, AIndex);
  if (LCount <= 0) return;
  const std::size_t LOldSize = VBytes.size();
  VBytes.resize(LOldSize + static_cast<std::size_t>(LCount));
  // After the resize, so that appending an array to itself reads its new storage.
  std::memmove(VBytes.data() + LOldSize, AAddition.data() + AIndex, static_cast<std::size_t>(LCount));
}

void AppendToBytes(TIdBytes& VBytes, std::uint8_t AByte) { VBytes.push_back(AByte); }

String ReadTextFromStream(TStream* AStream, std::int64_t ASize, const std::shared_ptr<IIdTextEncoding>& AEncoding) {
  TIdBytes LBytes;
  const std::int64_t LRead = TIdStreamHelperVCL::ReadBytes(AStream, LBytes, ASize < 0 ? -1 : ASize);
  // Only the bytes delivered are decoded; the array may be longer when the stream ends early.
  return BytesToText(LBytes, 0, CountOf(static_cast<std::size_t>(LRead)), AEncoding);
}

void WriteTextToStream(TStream* AStream, const String& AText, int ALength,
                       const std::shared_ptr<IIdTextEncoding>& AEncoding, int AIndex) {
  const TIdBytes LBytes = TextToBytes(AText, ALength, AIndex, AEncoding);
  if (!LBytes.empty()) AStream->WriteBuffer(LBytes.data(), static_cast<std::int64_t>(LBytes.size()));
}

std::int64_t TIdStreamHelperVCL::ReadBytes(TStream* AStream, TIdBytes& VBytes, std::int64_t ACount, int AOffset) {
  if (AOffset < 0) throw Exception(Format(u"Invalid destination index (%d)", {std::int64_t(AOffset)}));
  std::int64_t LCount = ACount;
  // A position beyond the end would make the difference negative, so it counts as nothing left.
  if (LCount < 0) LCount = std::max<std::int64_t>(AStream->Size() - AStream->Position(), 0);
  if (LCount == 0) return 0;
  const std::size_t LEnd = static_cast<std::size_t>(AOffset) + static_cast<std::size_t>(LCount);
  // The array grows but never shrinks, so callers must take the returned count, not its size, as
  // the amount read.
  if (VBytes.size() < LEnd) VBytes.resize(LEnd);
  return AStream->Read(VBytes.data() + AOffset, LCount);
}

std::int64_t TIdStreamHelperVCL::Write(TStream* AStream, const TIdBytes& ABytes, std::int64_t ACount, int AOffset) {
  // A plain cast could wrap a large count, 4294967298 becoming 2. Passing -1 means everything
  // available, which is the same result because AvailableLength refuses arrays longer than
  // INT_MAX.
  const int LCount = AvailableLength(ABytes, ACount > INT_MAX ? -1 : static_cast<int>(ACount), AOffset);
  if (LCount <= 0) return 0;
  return AStream->Write(ABytes.data() + AOffset, LCount);
}

// ---- Text routines ----

String FetchToken(String& VInput, std::u16string_view ADelim, bool ADelete, bool ACaseSensitive) {
  // An empty delimiter never occurs, so a caller looping until the text is empty still ends.
  std::size_t LPos = std::u16string_view::npos;
  if (!ADelim.empty()) LPos = ACaseSensitive ? VInput.find(ADelim) : FindAsciiCaseless(VInput, ADelim);
  if (LPos == std::u16string_view::npos) {
    String LResult = ADelete ? std::move(VInput) : VInput;
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    if (ADelete) VInput.clear();
    return LResult;
  }
  // Copied out before the erase changes the input: "a b c" cut at a space answers "a" and leaves
  // "b c".
  String LResult = VInput.substr(0, LPos);
  if (ADelete) VInput.erase(0, LPos + ADelim.size());
  return LResult;
}

int TextPos(std::u16string_view ASubText, std::u16string_view AText) { return PosFrom(ASubText, AText, 1); }

int PosFrom(std::u16string_view ASubText, std::u16string_view AText, int AStart) {
  const std::size_t LStart = AStart < 1 ? 0 : static_cast<std::size_t>(AStart) - 1;
  // The start is compared with the size before the subtraction, which would otherwise wrap below
  // zero.
  if (ASubText.empty() || LStart >= AText.size() || ASubText.size() > AText.size() - LStart) return 0;
  const std::size_t LPos = AText.find(ASubText, LStart);
  // Turns the index back into a position: "a" in "banana" from 3 searches from index 2, finds
  // index 3 and answers 4.
  return LPos == std::u16string_view::npos ? 0 : CountOf(LPos + 1);
}

bool TextEqualsIgnoreCase(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && SameFolded(A.data(), B.data(), A.size());
}

bool TextStartsWithIgnoreCase(std::u16string_view AText, std::u16string_view APart) {
  return AText.size() >= APart.size() && SameFolded(AText.data(), APart.data(), APart.size());
}

bool TextEndsWithIgnoreCase(std::u16string_view AText, std::u16string_view APart) {
  return AText.size() >= APart.size() &&
         SameFolded(AText.data() + AText.size() - APart.size(), APart.data(), APart.size());
}

namespace {

// Serves both overloads, one over views and one over String elements. With duplicates the lowest
// index wins.
template <typename TRange>
int IndexInTexts(std::u16string_view AText, const TRange& AValues, bool ACaseSensitive) {
  int LIndex = 0;
  for (const auto& LValue : AValues) {
    if (ACaseSensitive ? AText == std::u16string_view(LValue) : TextEqualsIgnoreCase(AText, LValue)) return LIndex;
    ++LIndex;
  }
  return -1;
}

}  // namespace

int IndexInTextArray(std::u16string_view AText, std::initializer_list<std::u16string_view> AValues,
                     bool ACaseSensitive) {
  return IndexInTexts(AText, AValues, ACaseSensitive);
}

int IndexInTextArray(std::u16string_view AText, const std::vector<String>& AValues, bool ACaseSensitive) {
  return IndexInTexts(AText, AValues, ACaseSensitive);
}

String LowerCaseText(std::u16string_view AText) {
  String LResult(AText);
  // Uses LowerChar, not FoldChar, so a final sigma, long s or micro sign stays as it is. Two texts
  // that TextEqualsIgnoreCase accepts can therefore still differ after lowering.
  for (char16_t& C : LResult) C = LowerChar(C);
  return LResult;
}

int TextToInt(std::u16string_view AText) {
  std::int64_t LValue;
  // LValue is unset after a failed parse; the helper never returns, so it is not read.
  if (!TryTextToNumber(AText, INT32_MIN, INT32_MAX, LValue)) RaiseNotAnInteger(AText);
  return static_cast<int>(LValue);
}

std::int64_t TextToInt64(std::u16string_view AText) {
  std::int64_t LValue;
  if (!TryTextToNumber(AText, INT64_MIN, INT64_MAX, LValue)) RaiseNotAnInteger(AText);
  return LValue;
}

int TextToIntDef(std::u16string_view AText, int ADefault) {
  std::int64_t LValue;
  // A number outside the int range, such as "3000000000", gives the default just like text that is
  // no number.
  return TryTextToNumber(AText, INT32_MIN, INT32_MAX, LValue) ? static_cast<int>(LValue) : ADefault;
}

std::int64_t TextToInt64Def(std::u16string_view AText, std::int64_t ADefault) {
  std::int64_t LValue;
  return TryTextToNumber(AText, INT64_MIN, INT64_MAX, LValue) ? LValue : ADefault;
}

bool IsNumericText(std::u16string_view AText) {
  std::int64_t LValue;
  // Follows the number syntax, so " -5 " and "$1F" count as numeric here, while the overload with
  // a range refuses both.
  return TryTextToNumber(AText, INT64_MIN, INT64_MAX, LValue);
}

bool IsNumericText(std::u16string_view AText, int ALength, int AIndex) {
  const int LCount = AvailableLength(AText, ALength, AIndex);
  if (LCount <= 0) return false;
  for (int I = 0; I < LCount; ++I) {
    if (!IsNumericText(AText[static_cast<std::size_t>(AIndex - 1 + I)])) return false;
  }
  return true;
}

bool IsNumericText(char16_t AChar) { return IsDecimalDigit(AChar); }

bool CharAtEquals(std::u16string_view AText, int ACharPos, char16_t AChar) {
  if (ACharPos < 1) throw EIdException(u"Invalid ACharPos");
  // The length test comes first and guards the indexing behind it.
  return static_cast<std::size_t>(ACharPos) <= AText.size() && AText[static_cast<std::size_t>(ACharPos) - 1] == AChar;
}

bool CharAtIsOneOf(std::u16string_view AText, int ACharPos, std::u16string_view AChars) {
  if (ACharPos < 1) throw EIdException(u"Invalid ACharPos");
  return static_cast<std::size_t>(ACharPos) <= AText.size() &&
         AChars.find(AText[static_cast<std::size_t>(ACharPos) - 1]) != std::u16string_view::npos;
}

String ReplaceFirst(std::u16string_view AText, std::u16string_view AOld, std::u16string_view ANew) {
  // find would report an empty AOld at index 0 and so put ANew in front of the text.
  const std::size_t LPos = AOld.empty() ? std::u16string_view::npos : AText.find(AOld);
  if (LPos == std::u16string_view::npos) return String(AText);
  String LResult;
  // AOld was found, so the text is at least as long and the subtraction cannot wrap.
  LResult.reserve(AText.size() - AOld.size() + ANew.size());
  LResult.append(AText.substr(0, LPos)).append(ANew).append(AText.substr(LPos + AOld.size()));
  return LResult;
}

void SplitDelimitedText(std::u16string_view AText, TStrings* AStrings, bool ATrim, std::u16string_view ADelim) {
  // Runs before AText is read, so AText must not be a view into a string the list holds.
  AStrings->Clear();
  ForEachPiece(AText, ATrim, ADelim, [AStrings](String APiece, int) { AStrings->Add(APiece); });
}

void SplitDelimitedText(std::u16string_view AText, std::vector<TIdTextPiece>& VPieces, bool ATrim,
                        std::u16string_view ADelim) {
  VPieces.clear();
  ForEachPiece(AText, ATrim, ADelim, [&VPieces](String APiece, int APosition) {
    VPieces.push_back({std::move(APiece), APosition});
  });
}

// ---- Time and files ----

std::uint32_t TickCount() {
  const auto LNow = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, which gives the wrap. The clock's starting point is
  // unspecified, so only differences between two readings mean anything, taken with TickDiff
  // rather than by comparing them.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(LNow).count());
}

// Unsigned subtraction counts across the wrap: 4294967290 to 5 is 11 ticks.
std::uint32_t TickDiff(std::uint32_t AOld, std::uint32_t ANew) { return ANew - AOld; }

// Blocks only the calling thread, for at least the given time; scheduling can make it longer.
void SleepMs(std::uint32_t AMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds)); }
