// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdYarn.h"

#include "tcp/IdScheduler.h"
#include "tcp/IdThread.h"

TIdYarnOfThread::TIdYarnOfThread(TIdScheduler* AScheduler, TIdThreadWithTask* AThread)
    : FScheduler(AScheduler), FThread(AThread) {
  AThread->SetYarn(this);
}

TIdYarnOfThread::~TIdYarnOfThread() { FScheduler->ReleaseYarn(this); }
