#include "IdSchedulerOfThread.h"

#include "IdException.h"
#include "IdThread.h"
#include "IdYarn.h"

#include <chrono>
#include <thread>

namespace {

// How long TerminateAllYarns waits between two looks at the yarns still running.
constexpr auto TerminatePassInterval = std::chrono::milliseconds(500);

}  // namespace

TIdSchedulerOfThread::~TIdSchedulerOfThread() {
  TerminateAllYarns();
}

std::unique_ptr<TIdThreadWithTask> TIdSchedulerOfThread::NewThread() {
  if (FMaxThreads != 0 && !ActiveYarns().IsCountLessThan(FMaxThreads + 1)) {
    throw EIdSchedulerMaxThreadsExceeded();
  }
  auto LThread = std::make_unique<TIdThreadWithTask>(nullptr, Format(u"%s User", {Name()}),
                                                     IdConnectionThreadStackSize);
  if (FThreadPriority != tpNormal) {
    LThread->SetPriority(FThreadPriority);
  }
  return LThread;
}

TIdYarnOfThread* TIdSchedulerOfThread::NewYarn(TIdThreadWithTask* AThread) {
  if (AThread == nullptr) {
    throw EIdException(u"Thread must be specified for the scheduler.");
  }
  return new TIdYarnOfThread(this, AThread);
}

void TIdSchedulerOfThread::StartYarn(TIdYarn* AYarn, std::unique_ptr<TIdTask> ATask) {
  TIdThreadWithTask* LThread = static_cast<TIdYarnOfThread*>(AYarn)->Thread();
  LThread->SetTask(std::move(ATask));
  LThread->Start();
}

void TIdSchedulerOfThread::TerminateYarn(TIdYarn* AYarn) {
  TIdThreadSafeLock LLock(ActiveYarns());
  auto* LYarn = static_cast<TIdYarnOfThread*>(AYarn);
  TIdThreadWithTask* LThread = LYarn->Thread();
  if (LThread == nullptr || LThread->Suspended()) {
    delete LYarn;
  } else {
    // The thread's own clean-up frees the yarn once its run ends.
    LThread->Stop();
  }
}

void TIdSchedulerOfThread::ReleaseYarn(TIdYarn* AYarn) {
  TIdThreadWithTask* LThread;
  {
    TIdThreadSafeLock LLock(ActiveYarns());
    auto* LYarn = static_cast<TIdYarnOfThread*>(AYarn);
    LThread = LYarn->Thread();
    LYarn->SetThread(nullptr);
    TIdScheduler::ReleaseYarn(AYarn);
  }
  if (LThread == nullptr) {
    return;
  }
  LThread->SetYarn(nullptr);
  LThread->Terminate();
  if (LThread->IsCurrentThread()) {
    LThread->SetFreeOnTerminate(true);
  } else {
    // A thread that never started runs nothing; one that did is waited for by its
    // destructor.
    delete LThread;
  }
}

void TIdSchedulerOfThread::TerminateAllYarns() {
  for (;;) {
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
