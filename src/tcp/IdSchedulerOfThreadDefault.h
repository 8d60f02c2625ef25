// SPDX-License-Identifier: Apache-2.0
#pragma once
// The scheduler the server makes for itself: a thread for every connection, one that waits
// from an earlier connection or a new one.
#include "tcp/IdSchedulerOfThread.h"

class TIdSchedulerOfThreadDefault : public TIdSchedulerOfThread {
public:
  explicit TIdSchedulerOfThreadDefault(TComponent* AOwner = nullptr) : TIdSchedulerOfThread(AOwner) {}

  // A waiting or a new thread and its yarn, entered in ActiveYarns.
  TIdYarn* AcquireYarn() override;
};
