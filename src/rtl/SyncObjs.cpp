#include "rtl/SyncObjs.h"

#include <chrono>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t Signaled = 1;
constexpr std::uint32_t OneWaiter = 2;

std::uint32_t* WordOf(std::atomic<std::uint32_t>& AWord) { return reinterpret_cast<std::uint32_t*>(&AWord); }

// Sleeps while the word still holds AExpected, at most ATimeout (nullptr: no limit); may
// also return early, so the caller looks again.
void FutexWait(std::atomic<std::uint32_t>& AWord, std::uint32_t AExpected, const timespec* ATimeout) {
  syscall(SYS_futex, WordOf(AWord), FUTEX_WAIT_PRIVATE, AExpected, ATimeout, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& AWord, int ACount) {
  syscall(SYS_futex, WordOf(AWord), FUTEX_WAKE_PRIVATE, ACount, nullptr, nullptr, 0);
}

}  // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "the system sleeps on the word itself");

TEvent::TEvent(bool AManualReset, bool AInitialState)
    : FState(AInitialState ? Signaled : 0), FManualReset(AManualReset) {}

void TEvent::SetEvent() {
  // The word is the last thing of the event touched here: a waiter that wakes may destroy
  // the event at once, and the wake names the word's address only.
  const int LWakeCount = FManualReset ? INT_MAX : 1;
  const std::uint32_t LOld = FState.fetch_or(Signaled, std::memory_order_acq_rel);
  if ((LOld & Signaled) == 0 && LOld >= OneWaiter) {
    FutexWake(FState, LWakeCount);
  }
}

void TEvent::ResetEvent() { FState.fetch_and(~Signaled, std::memory_order_acq_rel); }

bool TEvent::TryTake() {
  std::uint32_t LState = FState.load(std::memory_order_acquire);
  while ((LState & Signaled) != 0) {
    if (FManualReset ||
        FState.compare_exchange_weak(LState, LState & ~Signaled, std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

TWaitResult TEvent::WaitFor(std::uint32_t ATimeoutMs) {
  if (TryTake()) return wrSignaled;
  if (ATimeoutMs == 0) return wrTimeout;
  using namespace std::chrono;
  const auto LDeadline = steady_clock::now() + milliseconds(ATimeoutMs);
  FState.fetch_add(OneWaiter, std::memory_order_acq_rel);
  TWaitResult LResult = wrTimeout;
  for (;;) {
    if (TryTake()) {
      LResult = wrSignaled;
      break;
    }
    const std::uint32_t LState = FState.load(std::memory_order_acquire);
    if ((LState & Signaled) != 0) continue;
    if (ATimeoutMs == INFINITE) {
      FutexWait(FState, LState, nullptr);
      continue;
    }
    const auto LLeft = duration_cast<nanoseconds>(LDeadline - steady_clock::now()).count();
    if (LLeft <= 0) break;
    const timespec LTimeout{static_cast<time_t>(LLeft / 1000000000), static_cast<long>(LLeft % 1000000000)};
    FutexWait(FState, LState, &LTimeout);
  }
  FState.fetch_sub(OneWaiter, std::memory_order_acq_rel);
  return LResult;
}
