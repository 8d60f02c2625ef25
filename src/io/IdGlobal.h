// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text and number routines shared by the connection, header and HTTP code, and the
// conversions between text and bytes. Text positions are 1-based, byte indexes 0-based.
#include "io/IdTextEncoding.h"
#include "rtl/DateTime.h"
#include "rtl/String.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class TStream;
class TStrings;

// ---- Byte and text conversion ----

// An IPv6 address as eight 16-bit groups, each a number in host order.
using TIdIPv6Address = std::array<std::uint16_t, 8>;
static_assert(sizeof(TIdIPv6Address) == 16);

// The number of elements behind the index (bytes from AIndex, or characters from the 1-based
// AIndex), never below 0; ALength instead when it is 0 or more and smaller. An index before
// the first element leaves nothing available.
int AvailableLength(const TIdBytes& ABytes, int ALength = -1, int AIndex = 0);
int AvailableLength(std::u16string_view AText, int ALength = -1, int AIndex = 1);

// The encoded characters of the range, without a byte-order mark; an unset encoding means
// the default kind (ASCII). An empty range gives an empty array without touching the encoding.
TIdBytes TextToBytes(const String& AText, const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);
TIdBytes TextToBytes(const String& AText, int ALength, int AIndex = 1,
                     const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);
TIdBytes TextToBytes(char16_t AChar, const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);

// The text the byte range decodes to; a leading byte-order mark is decoded like any bytes.
String BytesToText(const TIdBytes& ABytes, const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);
String BytesToText(const TIdBytes& ABytes, int AIndex, int ALength = -1,
                   const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);

// Numbers in host order (little-endian); network order is the socket stack's business.
TIdBytes NumberToBytes(std::uint8_t AValue);
TIdBytes NumberToBytes(std::uint16_t AValue);
TIdBytes NumberToBytes(std::uint32_t AValue);
TIdBytes NumberToBytes(std::uint64_t AValue);
// Defined for std::uint16_t, std::uint32_t and std::uint64_t. A range outside the array raises
// Exception "Invalid source array".
template <typename T>
T BytesToNumber(const TIdBytes& ABytes, int AIndex = 0);

// Copies ALength bytes; overlapping ranges are fine. A range outside either array raises
// Exception ("Invalid count (%d)", "Invalid source array" or "Invalid destination array").
void CopyBytes(const TIdBytes& ASource, int ASourceIndex, TIdBytes& VDest, int ALength, int ADestIndex);
// Appends the available bytes of the addition from AIndex.
void AppendToBytes(TIdBytes& VBytes, const TIdBytes& AAddition, int AIndex = 0, int ALength = -1);
void AppendToBytes(TIdBytes& VBytes, std::uint8_t AByte);

// Reads up to ASize bytes from the stream's position (all that remain when negative).
String ReadTextFromStream(TStream* AStream, std::int64_t ASize = -1,
                          const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr);
// Writes the encoded range; nothing for an empty range.
void WriteTextToStream(TStream* AStream, const String& AText, int ALength = -1,
                       const std::shared_ptr<IIdTextEncoding>& AEncoding = nullptr, int AIndex = 1);

class TIdStreamHelperVCL {
public:
  // Reads into VBytes at AOffset, lengthening the array when it is too short; a count of -1
  // reads to the end of the stream. Answers the bytes the stream delivered.
  static std::int64_t ReadBytes(TStream* AStream, TIdBytes& VBytes, std::int64_t ACount = -1, int AOffset = 0);
  // Writes the available bytes from AOffset; answers what the stream reports as written.
  static std::int64_t Write(TStream* AStream, const TIdBytes& ABytes, std::int64_t ACount = -1, int AOffset = 0);
};

// ---- Text routines ----

// Cuts the text before the first delimiter. With ADelete the text loses it and the delimiter;
// without the delimiter the whole text is the result (and the text becomes empty). Without
// ACaseSensitive the letters a-z match A-Z.
String FetchToken(String& VInput, std::u16string_view ADelim = u" ", bool ADelete = true, bool ACaseSensitive = true);

// 1-based position of the first occurrence, 0 when absent.
int TextPos(std::u16string_view ASubText, std::u16string_view AText);
// The same from AStart on (0 counts as 1); 0 for an empty sought text.
int PosFrom(std::u16string_view ASubText, std::u16string_view AText, int AStart);

// Case-insensitive by Unicode simple case folding of Latin, Greek, Cyrillic and Armenian
// letters; ASCII texts take a fast path.
bool TextEqualsIgnoreCase(std::u16string_view A, std::u16string_view B);
bool TextStartsWithIgnoreCase(std::u16string_view AText, std::u16string_view APart);
bool TextEndsWithIgnoreCase(std::u16string_view AText, std::u16string_view APart);
// Index of the first equal element, -1 when none.
int IndexInTextArray(std::u16string_view AText, std::initializer_list<std::u16string_view> AValues,
                     bool ACaseSensitive = true);
int IndexInTextArray(std::u16string_view AText, const std::vector<String>& AValues, bool ACaseSensitive = true);
// Lower-cased by the same folding rule.
String LowerCaseText(std::u16string_view AText);

// Trimmed of codes 0..32, then an optional sign and decimal digits, or "$" and hexadecimal
// digits, within the signed range. Anything else raises EConvertError
// "'%s' is not a valid integer value".
int TextToInt(std::u16string_view AText);
std::int64_t TextToInt64(std::u16string_view AText);
int TextToIntDef(std::u16string_view AText, int ADefault);
std::int64_t TextToInt64Def(std::u16string_view AText, std::int64_t ADefault);

// The whole text reads as a 64-bit number.
bool IsNumericText(std::u16string_view AText);
// Every character of the range is "0".."9"; an empty range is false.
bool IsNumericText(std::u16string_view AText, int ALength, int AIndex = 1);
bool IsNumericText(char16_t AChar);

// False when the position lies beyond the text; a position below 1 raises
// EIdException "Invalid ACharPos".
bool CharAtEquals(std::u16string_view AText, int ACharPos, char16_t AChar);
bool CharAtIsOneOf(std::u16string_view AText, int ACharPos, std::u16string_view AChars);

// The first exact occurrence of AOld replaced; the text unchanged when AOld is empty or absent.
String ReplaceFirst(std::u16string_view AText, std::u16string_view AOld, std::u16string_view ANew);

// One piece of a split text with its 1-based position in the untrimmed text.
struct TIdTextPiece {
  String Text;
  int Position = 0;
};

// Empties the list, then adds the non-empty pieces between delimiters in order. With ATrim the
// text is trimmed first and each piece is added trimmed.
void SplitDelimitedText(std::u16string_view AText, TStrings* AStrings, bool ATrim, std::u16string_view ADelim);
// The same, keeping each piece's position.
void SplitDelimitedText(std::u16string_view AText, std::vector<TIdTextPiece>& VPieces, bool ATrim,
                        std::u16string_view ADelim);

// Format never consults a locale: "." for decimals and English texts always, which is what
// protocol texts need.
inline String FormatInvariant(std::u16string_view AFormat, std::initializer_list<TFormatArg> AArgs) {
  return Format(AFormat, AArgs);
}

// ---- Time and files ----

// Milliseconds of the monotonic clock, wrapping at 2^32.
std::uint32_t TickCount();
// The milliseconds from AOld to ANew across one wrap of the counter.
std::uint32_t TickDiff(std::uint32_t AOld, std::uint32_t ANew);
void SleepMs(std::uint32_t AMilliseconds);

// Last-write time as local date-time (links followed); 0 when it cannot be read.
// The system's side, in IdGlobalPosix.cpp and IdGlobalWindows.cpp.
TDateTime FileModificationTime(const String& AFileName);
