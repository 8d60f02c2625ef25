#pragma once
// A scheduler that gives every task a thread of its own, made for it and ended with it.
#include "IdScheduler.h"
#include "Thread.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TIdThreadWithTask;
class TIdYarnOfThread;

// Stack of a connection thread. The request cycle keeps its buffers on the heap and its
// deepest path (reading a header block, writing a response) needs a few tens of KiB, so
// 256 KiB leaves a wide margin while thousands of connections cost little address space
// (the system default is 8 MiB per thread).
constexpr std::size_t IdConnectionThreadStackSize = 256 * 1024;

class TIdSchedulerOfThread : public TIdScheduler {
public:
  explicit TIdSchedulerOfThread(TComponent* AOwner = nullptr) : TIdScheduler(AOwner) {}
  // Ends every yarn first.
  ~TIdSchedulerOfThread() override;

  void ReleaseYarn(TIdYarn* AYarn) override;
  void StartYarn(TIdYarn* AYarn, std::unique_ptr<TIdTask> ATask) override;
  void TerminateYarn(TIdYarn* AYarn) override;
  // Stops every thread and looks again every 500 ms until all yarns are gone.
  void TerminateAllYarns() override;

  // A new, suspended, looping thread named "<scheduler name> User". With a MaxThreads
  // limit, MaxThreads + 1 threads may be in use at once; one more raises
  // EIdSchedulerMaxThreadsExceeded.
  virtual std::unique_ptr<TIdThreadWithTask> NewThread();
  // Raises EIdException "Thread must be specified for the scheduler." without a thread.
  TIdYarnOfThread* NewYarn(TIdThreadWithTask* AThread);

  // 0: no limit.
  std::int32_t MaxThreads() const { return FMaxThreads; }
  void SetMaxThreads(std::int32_t AValue) { FMaxThreads = AValue; }
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority AValue) { FThreadPriority = AValue; }

private:
  std::int32_t FMaxThreads = 0;
  TThreadPriority FThreadPriority = tpNormal;
};
