// SPDX-License-Identifier: Apache-2.0
#pragma once
// The system's cryptographically strong random source.
#include <cstddef>
#include <cstdint>

// Fills the buffer with random bytes. Raises Exception when the system cannot supply them.
void SecureRandomBytes(std::uint8_t* ABuffer, std::size_t ACount);
