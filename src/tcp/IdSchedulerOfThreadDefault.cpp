// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdSchedulerOfThreadDefault.h"

#include "tcp/IdThread.h"
#include "tcp/IdYarn.h"

TIdYarn* TIdSchedulerOfThreadDefault::AcquireYarn() {
  // The limit's test and the yarn's entry under one lock: two listeners cannot both take
  // the last place.
  TIdThreadSafeLock LLock(ActiveYarns());
  std::unique_ptr<TIdThreadWithTask> LThread = TakeParkedThread();
  if (!LThread) {
    LThread = NewThread();
    // Its task's end then parks the thread instead of ending it; the scheduler decides
    // in ReleaseYarn whether it waits for another task or ends.
    LThread->SetStopMode(smSuspend);
  }
  TIdYarnOfThread* LYarn = NewYarn(LThread.get());
  // From here the yarn's release ends and frees the thread.
  static_cast<void>(LThread.release());
  ActiveYarns().Add(LYarn);
  return LYarn;
}
