// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdThreadSafe.h"

// Every access to FValue happens under the object's lock, and the result is copied out before the
// lock is released.
std::int32_t TIdThreadSafeInteger::Value() {
  TIdThreadSafeLock LLock(*this);
  return FValue;
}

void TIdThreadSafeInteger::SetValue(std::int32_t AValue) {
  TIdThreadSafeLock LLock(*this);
  FValue = AValue;
}

std::int32_t TIdThreadSafeInteger::Increment(std::int32_t AValue) {
  TIdThreadSafeLock LLock(*this);
  // Kept because the answer is the old value: with 5 stored, Increment(2) returns 5 and leaves 7.
  const std::int32_t LOld = FValue;
  FValue += AValue;
  return LOld;
}

std::int32_t TIdThreadSafeInteger::Decrement(std::int32_t AValue) {
  TIdThreadSafeLock LLock(*this);
  const std::int32_t LOld = FValue;
  FValue -= AValue;
  return LOld;
}
