// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text at the boundary of the Windows API: String and the system's UTF-16 are the same
// code units, so a String passes as a wide string without a copy.
#include "rtl/String.h"

inline const wchar_t* WideText(const String& AText) { return reinterpret_cast<const wchar_t*>(AText.c_str()); }
inline String FromWide(const wchar_t* AText) { return String(reinterpret_cast<const char16_t*>(AText)); }
inline String FromWide(const wchar_t* AText, std::size_t ALength) {
  return String(reinterpret_cast<const char16_t*>(AText), ALength);
}
