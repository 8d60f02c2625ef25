#include "IdSchedulerOfThreadDefault.h"

#include "IdThread.h"
#include "IdYarn.h"

TIdYarn* TIdSchedulerOfThreadDefault::AcquireYarn() {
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
