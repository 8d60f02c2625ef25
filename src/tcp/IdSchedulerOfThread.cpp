// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdSchedulerOfThread.h"

#include "tcp/IdThreadException.h"
#include "io/IdException.h"
#include "tcp/IdThread.h"
#include "tcp/IdYarn.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long TerminateAllYarns waits between two looks at the yarns still running.
constexpr auto TerminatePassInterval = std::chrono::milliseconds(500);

}  // namespace

TIdSchedulerOfThread::~TIdSchedulerOfThread() { TerminateAllYarns(); }

void TIdSchedulerOfThread::Init() {
  TIdThreadSafeLock LLock(ActiveYarns());
  FParking = true;
}

bool TIdSchedulerOfThread::LimitReached(std::size_t AThreads) const {
  return FMaxThreads != 0 && static_cast<std::int64_t>(AThreads) > FMaxThreads;
}

std::unique_ptr<TIdThreadWithTask> TIdSchedulerOfThread::NewThread() {
  {
    TIdThreadSafeLock LLock(ActiveYarns());
    if (LimitReached(ActiveYarns().LockedItems().size() + LockedParkedCount())) {
      throw EIdSchedulerMaxThreadsExceeded();
    }
  }
  auto LThread = std::make_unique<TIdThreadOf<TIdThreadWithTask>>(nullptr, Format(u"%s User", {Name()}),
                                                                  IdConnectionThreadStackSize);
  LThread->SetPriority(FThreadPriority);
  return LThread;
}

TIdYarnOfThread* TIdSchedulerOfThread::NewYarn(TIdThreadWithTask* AThread) {
  if (AThread == nullptr) {
    throw EIdException(u"Thread must be specified for the scheduler.");
  }
  return new TIdYarnOfThread(this, AThread);
}

std::unique_ptr<TIdThreadWithTask> TIdSchedulerOfThread::TakeParkedThread() {
  TIdThreadSafeLock LLock(ActiveYarns());
  if (FParkedThreads.empty() || LimitReached(ActiveYarns().LockedItems().size())) {
    return nullptr;
  }
  std::unique_ptr<TIdThreadWithTask> LThread = std::move(FParkedThreads.back());
  FParkedThreads.pop_back();
  return LThread;
}

TIdYarn* TIdSchedulerOfThread::AcquireYarnFor(TIdThreadWithTask* AThread) {
  TIdThreadSafeLock LLock(ActiveYarns());
  const auto LWaiting = std::find_if(FSelfServingThreads.begin(), FSelfServingThreads.end(),
                                     [AThread](const auto& LThread) { return LThread.get() == AThread; });
  if (!FParking || LWaiting == FSelfServingThreads.end()) {
    return nullptr;
  }
  TIdYarnOfThread* LYarn = NewYarn(AThread);
  // From here the yarn's release ends or keeps the thread, as for any other yarn.
  static_cast<void>(LWaiting->release());
  FSelfServingThreads.erase(LWaiting);
  LYarn->SetStarted(true);
  ActiveYarns().Add(LYarn);
  return LYarn;
}

std::size_t TIdSchedulerOfThread::ParkedThreadCount() {
  TIdThreadSafeLock LLock(ActiveYarns());
  return LockedParkedCount();
}

std::size_t TIdSchedulerOfThread::IdleThreadCount() {
  TIdThreadSafeLock LLock(ActiveYarns());
  std::size_t LIdle = LockedParkedCount();
  for (TIdYarn* LItem : ActiveYarns().LockedItems()) {
    auto* LYarn = static_cast<TIdYarnOfThread*>(LItem);
    TIdThreadWithTask* LThread = LYarn->Thread();
    if (!LYarn->Started() && LThread != nullptr && !LThread->Suspended()) {
      ++LIdle;
    }
  }
  return LIdle;
}

void TIdSchedulerOfThread::StartYarn(TIdYarn* AYarn, std::unique_ptr<TIdTask> ATask) {
  auto* LYarn = static_cast<TIdYarnOfThread*>(AYarn);
  TIdThreadWithTask* LThread = LYarn->Thread();
  LThread->SetTask(std::move(ATask));
  // Marked before the start: once running, the thread may end its task and free the yarn.
  LYarn->SetStarted(true);
  try {
    LThread->Start();
  } catch (...) {
    // The system made no thread: the yarn was never started, so giving it up frees the
    // thread object and, with it, the task.
    LYarn->SetStarted(false);
    throw;
  }
}

void TIdSchedulerOfThread::TerminateYarn(TIdYarn* AYarn) {
  TIdThreadSafeLock LLock(ActiveYarns());
  auto* LYarn = static_cast<TIdYarnOfThread*>(AYarn);
  TIdThreadWithTask* LThread = LYarn->Thread();
  if (LThread == nullptr) {
    // Its thread is being destroyed and frees it; that release takes it out of the list.
    return;
  }
  // A thread that waits for a task may have run others before: only the yarn knows
  // whether this task was started.
  if (!LYarn->Started()) {
    // Freeing the yarn hands its thread back (ReleaseYarn), which frees the thread.
    LThread->TakeYarn().reset();
  } else {
    // The thread's own clean-up frees the yarn once its run ends. Terminated, not only
    // stopped: a waiting thread that was just handed its task would otherwise wait again
    // with it; Start wakes such a thread.
    LThread->Terminate();
    LThread->Start();
  }
}

void TIdSchedulerOfThread::ReleaseYarn(TIdYarn* AYarn) {
  // The yarn stood for its thread; given up, the thread is the scheduler's to keep or end.
  std::unique_ptr<TIdThreadWithTask> LThread;
  {
    TIdThreadSafeLock LLock(ActiveYarns());
    auto* LYarn = static_cast<TIdYarnOfThread*>(AYarn);
    LThread.reset(LYarn->Thread());
    LYarn->SetThread(nullptr);
    TIdScheduler::ReleaseYarn(AYarn);
    // Released from its own run clean-up after a task that ended without failing (a
    // failure terminates the thread): the thread waits for the next task.
    if (LThread != nullptr && FParking && LockedParkedCount() < IdParkedThreadsMax && LThread->IsCurrentThread() &&
        !LThread->Terminated()) {
      (LThread->Task() != nullptr ? FSelfServingThreads : FParkedThreads).push_back(std::move(LThread));
      return;
    }
  }
  if (LThread == nullptr) {
    return;
  }
  LThread->SetYarn(nullptr);
  LThread->Terminate();
  if (LThread->IsCurrentThread()) {
    // Running its own clean-up: it frees itself once its run has ended.
    LThread.release()->SetFreeOnTerminate(true);
  }
  // Otherwise freed here: a thread that never started runs nothing; one that did is waited
  // for by its destructor.
}

void TIdSchedulerOfThread::EndParkedThreads() {
  std::vector<std::unique_ptr<TIdThreadWithTask>> LThreads;
  {
    TIdThreadSafeLock LLock(ActiveYarns());
    LThreads.swap(FParkedThreads);
    for (std::unique_ptr<TIdThreadWithTask>& LThread : FSelfServingThreads) {
      LThreads.push_back(std::move(LThread));
    }
    FSelfServingThreads.clear();
  }
  // Freed outside the lock: each wakes, sees itself terminated and ends, and its destructor
  // waits for that.
  LThreads.clear();
}

void TIdSchedulerOfThread::TerminateAllYarns() {
  {
    TIdThreadSafeLock LLock(ActiveYarns());
    FParking = false;
  }
  for (;;) {
    EndParkedThreads();
    {
      TIdThreadSafeLock LLock(ActiveYarns());
      std::vector<TIdYarn*>& LYarns = ActiveYarns().LockedItems();
      if (LYarns.empty()) {
        return;
      }
      // Last to first: a yarn given up here leaves the list at once.
      for (auto i = static_cast<std::ptrdiff_t>(LYarns.size()) - 1; i >= 0; --i) {
        if (static_cast<std::size_t>(i) < LYarns.size()) {
          TerminateYarn(LYarns[static_cast<std::size_t>(i)]);
        }
      }
    }
    std::this_thread::sleep_for(TerminatePassInterval);
  }
}
