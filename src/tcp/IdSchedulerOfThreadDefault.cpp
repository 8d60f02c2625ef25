// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdSchedulerOfThreadDefault.h"

#include "tcp/IdThread.h"
#include "tcp/IdYarn.h"

TIdYarn* TIdSchedulerOfThreadDefault::AcquireYarn() {
  FreeEndingThreads(false);
  // The limit's test and the yarn's entry under one lock: two listeners cannot both take
  // the last place.
  TIdThreadSafeLock LLock(ActiveYarns());
  TIdThreadWithTask* LThread = TakeParkedThread();
  if (LThread == nullptr) {
    std::unique_ptr<TIdThreadWithTask> LNew = NewThread();
    // Its task's end then parks the thread instead of ending it; the scheduler decides
    // in ReleaseYarn whether it waits for another task or ends.
    LNew->SetStopMode(smSuspend);
    LThread = Adopt(std::move(LNew));
  }
  TIdYarnOfThread* LYarn = NewYarn(LThread);
  ActiveYarns().Add(LYarn);
  return LYarn;
}
