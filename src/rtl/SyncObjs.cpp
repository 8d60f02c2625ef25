#include "SyncObjs.h"

#include <chrono>

TEvent::TEvent(bool AManualReset, bool AInitialState)
    : FManualReset(AManualReset), FSignaled(AInitialState) {}

void TEvent::SetEvent() {
  // Notified under the lock: a waiter that wakes may destroy the event at once.
  std::lock_guard<std::mutex> LLock(FMutex);
  FSignaled = true;
  if (FManualReset) {
    FCondition.notify_all();
  } else {
    FCondition.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> LLock(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(std::uint32_t ATimeoutMs) {
  std::unique_lock<std::mutex> LLock(FMutex);
  const auto LSignaled = [this] { return FSignaled; };
  if (ATimeoutMs == INFINITE) {
    FCondition.wait(LLock, LSignaled);
  } else if (!FCondition.wait_for(LLock, std::chrono::milliseconds(ATimeoutMs), LSignaled)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}
