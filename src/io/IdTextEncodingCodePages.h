// SPDX-License-Identifier: Apache-2.0
#pragma once
// The system's code-page conversions behind TIdMBCSEncoding, one file per platform
// (IdTextEncodingCodePagesPosix.cpp: iconv; IdTextEncodingCodePagesWindows.cpp: the system's own).
#include <cstdint>
#include <string>

// The system's name for a code page (0: the system's default one); empty when the system
// has no rule for it.
std::string SystemCodePageName(int ACodePage);
// Whether the system converts the named code page both ways.
bool SystemCodePageConvertible(const std::string& AName);
// The longest character of the code page in bytes.
int SystemCodePageMaxCharSize(int ACodePage, const std::string& AName);
// Text to the code page and back. A null output only counts; otherwise output stops where
// the space ends, at a character boundary. Characters the code page lacks become its own
// "?" (a surrogate pair counts as one character); bytes it cannot decode become U+FFFD,
// one per byte.
std::int64_t SystemCodePageEncode(const std::string& AName, const char16_t* AChars, int ACharCount,
                                  std::uint8_t* ABytes, int AByteCount);
std::int64_t SystemCodePageDecode(const std::string& AName, const std::uint8_t* ABytes, int AByteCount,
                                  char16_t* AChars, int ACharCount);
