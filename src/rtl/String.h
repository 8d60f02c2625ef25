// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text is UTF-16 throughout; UTF-8 appears only at the edges (file names, what(), the window).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using String = std::u16string;
using TIdBytes = std::vector<std::uint8_t>;

// Lone surrogates become U+FFFD; the result is always valid UTF-8.
std::string StringToUtf8(std::u16string_view AText);
// Invalid or truncated sequences become U+FFFD.
String Utf8ToString(std::string_view AText);

// One argument of Format: a number, a floating-point number or a text.
using TFormatArg = std::variant<std::int64_t, double, String>;

// printf-style formatting of %d %u %x %X %s %f %g %e %%, with flags "-" and "0",
// a width and a precision; a missing or mismatched argument raises EConvertError.
String Format(std::u16string_view AFormat, std::initializer_list<TFormatArg> AArgs);

String IntToStr(std::int64_t AValue);

// Trimming removes the characters with codes 0 to 32.
String Trim(std::u16string_view AText);
String TrimLeft(std::u16string_view AText);
String TrimRight(std::u16string_view AText);
// TrimLeft without a copy: the rest of AText.
std::u16string_view TrimLeftView(std::u16string_view AText);

// "0" to "9" only.
bool IsDecimalDigit(char16_t AChar);
// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitToInt(char16_t AChar);

// Only the letters a-z and A-Z change.
char16_t UpCase(char16_t AChar);
String UpperCase(std::u16string_view AText);
String LowerCase(std::u16string_view AText);
bool SameText(std::u16string_view A, std::u16string_view B);

// The system's text for one of its error numbers ("No such file or directory"): errno
// values on POSIX (StringPosix.cpp), GetLastError values on Windows (StringWindows.cpp).
String SysErrorMessage(int AErrorCode);
