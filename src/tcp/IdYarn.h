// SPDX-License-Identifier: Apache-2.0
#pragma once
// The link between a scheduler and what runs a task for it.
#include <atomic>

class TIdScheduler;
class TIdThreadWithTask;

class TIdYarn {
public:
  TIdYarn() = default;
  TIdYarn(const TIdYarn&) = delete;
  TIdYarn& operator=(const TIdYarn&) = delete;
  virtual ~TIdYarn() = default;

  // Told by a thread that is being destroyed while it still holds the yarn, so that the
  // yarn's release does not try to end that thread again.
  virtual void ThreadDestroyed() {}
};

// A yarn that runs its task on a thread of its own. The thread owns the yarn; destroying
// the yarn hands it back to its scheduler (ReleaseYarn), which ends the thread.
class TIdYarnOfThread : public TIdYarn {
public:
  // Becomes the thread's Yarn.
  TIdYarnOfThread(TIdScheduler* AScheduler, TIdThreadWithTask* AThread);
  ~TIdYarnOfThread() override;

  TIdScheduler* Scheduler() const { return FScheduler; }
  // Read and cleared by the scheduler under its ActiveYarns lock.
  TIdThreadWithTask* Thread() const { return FThread.load(); }
  void SetThread(TIdThreadWithTask* AValue) { FThread.store(AValue); }
  void ThreadDestroyed() override { SetThread(nullptr); }
  // Whether a task was started on the yarn (StartYarn).
  bool Started() const { return FStarted.load(); }
  void SetStarted(bool AValue) { FStarted.store(AValue); }

private:
  TIdScheduler* FScheduler;
  std::atomic<TIdThreadWithTask*> FThread;
  std::atomic<bool> FStarted{false};
};
