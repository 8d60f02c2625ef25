#pragma once
// The scheduler the server makes for itself: a new thread for every connection.
#include "IdSchedulerOfThread.h"

class TIdSchedulerOfThreadDefault : public TIdSchedulerOfThread {
public:
  explicit TIdSchedulerOfThreadDefault(TComponent* AOwner = nullptr) : TIdSchedulerOfThread(AOwner) {}

  // A new thread and its yarn, entered in ActiveYarns.
  TIdYarn* AcquireYarn() override;
};
