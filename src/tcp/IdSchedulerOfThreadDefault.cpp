#include "IdSchedulerOfThreadDefault.h"

#include "IdThread.h"
#include "IdYarn.h"

TIdYarn* TIdSchedulerOfThreadDefault::AcquireYarn() {
  std::unique_ptr<TIdThreadWithTask> LThread = NewThread();
  TIdYarnOfThread* LYarn = NewYarn(LThread.get());
  // From here the yarn's release ends and frees the thread.
  static_cast<void>(LThread.release());
  ActiveYarns().Add(LYarn);
  return LYarn;
}
