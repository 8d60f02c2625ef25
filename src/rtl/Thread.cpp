// SPDX-License-Identifier: Apache-2.0
#include "rtl/Thread.h"

TThread::TThread(std::size_t AStackSize) : FStackSize(AStackSize == 0 ? 0 : RoundedStackSize(AStackSize)) {}

TThread::~TThread() {
  if (!FStarted.load()) return;
  if (IsCurrentThread()) {
    // Freed by its own thread (FreeOnTerminate): nobody is left to join it.
    DetachHandle();
    return;
  }
  FTerminated.store(true);
  std::lock_guard<std::mutex> LLock(FJoinLock);
  if (!FJoined) JoinHandle();
}

void TThread::Start() {
  std::lock_guard<std::mutex> LGate(FStartGate);
  if (FStarted.load()) return;
  CreateHandle();
  FStarted.store(true);
}

void TThread::Terminate() { FTerminated.store(true); }

int TThread::WaitFor() {
  if (!FStarted.load()) return ReturnValue();
  if (IsCurrentThread()) throw EThread(u"A thread cannot wait for itself.");
  if (FFreeOnTerminate.load()) {
    throw EThread(u"A thread that frees itself cannot be waited for.");
  }
  std::lock_guard<std::mutex> LLock(FJoinLock);
  if (!FJoined) {
    JoinHandle();
    FJoined = true;
  }
  return ReturnValue();
}

void TThread::SetPriority(TThreadPriority AValue) {
  FPriority.store(AValue);
  if (FKernelID.load() != 0) ApplyPriority();
}

std::exception_ptr TThread::FatalException() const {
  // Written by the thread before Finished is set; read it only after that.
  return FFinished.load() ? FFatalException : nullptr;
}

bool TThread::IsCurrentThread() const {
  // The new thread passes the start gate only after Start has set FThreadID.
  return FStarted.load() && FThreadID.load() == CurrentThreadID();
}

void TThread::Run() {
  { std::lock_guard<std::mutex> LGate(FStartGate); }
  EnterThread();
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  const bool LFree = FFreeOnTerminate.load();
  FKernelID.store(0);
  FFinished.store(true);
  // Once Finished is set an owner may delete a thread that does not free itself. One with
  // FreeOnTerminate has no owner but itself (its lifetime rule), so it ends its own life.
  if (LFree) delete this;
}
