#include "IdYarn.h"

#include "IdScheduler.h"
#include "IdThread.h"

TIdYarnOfThread::TIdYarnOfThread(TIdScheduler* AScheduler, TIdThreadWithTask* AThread)
    : FScheduler(AScheduler), FThread(AThread) {
  AThread->SetYarn(this);
}

TIdYarnOfThread::~TIdYarnOfThread() {
  FScheduler->ReleaseYarn(this);
}
