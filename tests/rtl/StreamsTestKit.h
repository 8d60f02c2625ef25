// SPDX-License-Identifier: Apache-2.0
#pragma once
// Helpers shared by the stream tests of every platform.
#include "rtl/Exception.h"
#include "rtl/Streams.h"

#include <functional>

// Makes repeatable test bytes, copies out a memory stream's contents and turns a raised Exception
// into its message for comparison.
inline TIdBytes Pattern(std::size_t ASize) {
  TIdBytes L(ASize);
  // The I / 251 term keeps blocks of 256 bytes from being alike, so a misplaced block shows.
  for (std::size_t I = 0; I < ASize; ++I) L[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
  return L;
}

inline TIdBytes Contents(TMemoryStream& AStream) {
  return TIdBytes(AStream.Memory(), AStream.Memory() + AStream.Size());
}

inline String ExceptionMessage(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& E) {
    return E.Message();
  }
  return u"(nothing raised)";
}
