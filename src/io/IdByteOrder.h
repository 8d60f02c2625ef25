// SPDX-License-Identifier: Apache-2.0
#pragma once
// Fixed-width numbers to and from bytes in a chosen byte order (network order is big-endian).
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Converts integers byte by byte, deriving each shift from the byte's index, so the result does
// not depend on the machine's own order. Both functions need sizeof(T) bytes at the pointer.
// Big-endian 0x1234 is stored as 0x12 (shift 8), then 0x34 (shift 0).
template <class T>
void PutNumber(std::uint8_t* ADest, T AValue, bool ABigEndian) {
  static_assert(std::is_integral_v<T>);
  auto LBits = static_cast<std::make_unsigned_t<T>>(AValue);
  for (std::size_t I = 0; I < sizeof(T); ++I) {
    const std::size_t LShift = 8 * (ABigEndian ? sizeof(T) - 1 - I : I);
    ADest[I] = static_cast<std::uint8_t>(LBits >> LShift);
  }
}

template <class T>
T GetNumber(const std::uint8_t* ASource, bool ABigEndian) {
  static_assert(std::is_integral_v<T>);
  std::make_unsigned_t<T> LBits = 0;
  for (std::size_t I = 0; I < sizeof(T); ++I) {
    const std::size_t LShift = 8 * (ABigEndian ? sizeof(T) - 1 - I : I);
    // Widening before the shift keeps the high bytes of an eight-byte number.
    LBits |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(ASource[I]) << LShift);
  }
  return static_cast<T>(LBits);
}
