// SPDX-License-Identifier: Apache-2.0
#include "http/IdIdleConnections.h"

#include "io/IdSocketHandle.h"
#include "tcp/IdContext.h"

void TIdIdleConnections::Enter(TEntry& AEntry) {
  std::lock_guard LGuard(FLock);
  AEntry.FPrevious = FLast;
  AEntry.FNext = nullptr;
  (FLast != nullptr ? FLast->FNext : FFirst) = &AEntry;
  FLast = &AEntry;
  AEntry.FListed = true;
  ++FCount;
}

bool TIdIdleConnections::Leave(TEntry& AEntry) {
  std::lock_guard LGuard(FLock);
  if (AEntry.FListed) {
    Unlink(AEntry);
  }
  return !AEntry.FClosed;
}

bool TIdIdleConnections::CloseOldest() {
  std::lock_guard LGuard(FLock);
  TEntry* LOldest = FFirst;
  if (LOldest == nullptr) {
    return false;
  }
  Unlink(*LOldest);
  LOldest->FClosed = true;
  // Under the lock: the connection's thread cannot pass Leave, so its context still exists.
  if (TIdSocketHandle* LBinding = LOldest->FContext->Binding()) {
    LBinding->CloseSocket();
  }
  return true;
}

int TIdIdleConnections::Count() {
  std::lock_guard LGuard(FLock);
  return FCount;
}

void TIdIdleConnections::Unlink(TEntry& AEntry) {
  (AEntry.FPrevious != nullptr ? AEntry.FPrevious->FNext : FFirst) = AEntry.FNext;
  (AEntry.FNext != nullptr ? AEntry.FNext->FPrevious : FLast) = AEntry.FPrevious;
  AEntry.FPrevious = nullptr;
  AEntry.FNext = nullptr;
  AEntry.FListed = false;
  --FCount;
}
