// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdThread.h"

#include "tcp/IdThreadException.h"
#include "tcp/IdYarn.h"

namespace {

String MessageOf(const std::exception& AException) {
  if (const auto* LException = dynamic_cast<const Exception*>(&AException)) {
    return LException->Message();
  }
  return Utf8ToString(AException.what());
}

}  // namespace

TIdThread::TIdThread(bool ALoop, const String& AName, std::size_t AStackSize)
    : TThread(AStackSize), FLoop(ALoop), FName(AName), FOptions(itoDataOwner | itoStopped) {}

TIdThread::~TIdThread() {
  if ((Options() & itoReqCleanup) != 0) {
    TIdThread::RunCleanup();
  }
  // A yarn still held here was never released by its scheduler.
  if (FYarn != nullptr) {
    FYarn->ThreadDestroyed();
  }
  // Releasing the yarn takes it out of its scheduler's list under the list's lock, the lock
  // under which a scheduler ends a thread: once it is gone nobody else holds this thread's
  // lock, so the destructor needs not take it.
  FYarn.reset();
}

void TIdThread::FinishBeforeDestroy() {
  SetFreeOnTerminate(false);
  Terminate();
  if (!Suspended() && !IsCurrentThread()) {
    FResumeEvent.SetEvent();
    WaitFor();
  }
}

void TIdThread::Start() {
  TLockGuard LLock(FLock);
  if (!Stopped()) {
    return;
  }
  if (Terminated()) {
    FOptions.fetch_or(itoStopped);
  } else {
    FOptions.fetch_and(~static_cast<TIdThreadOptions>(itoStopped));
    FStoppedEvent.ResetEvent();
  }
  if (Suspended()) {
    TThread::Start();
  } else {
    FResumeEvent.SetEvent();
  }
}

void TIdThread::Stop() {
  TLockGuard LLock(FLock);
  if (Stopped()) {
    return;
  }
  if (FStopMode == smTerminate) {
    Terminate();
  }
  FOptions.fetch_or(itoStopped);
  FStoppedEvent.SetEvent();
}

void TIdThread::Terminate() {
  TLockGuard LLock(FLock);
  // Terminated before stopped: a thread that sees itself stopped looks at once whether it is
  // terminated, and without the lock. One that already waits to be resumed is woken to see it.
  TThread::Terminate();
  FOptions.fetch_or(itoStopped);
  FStoppedEvent.SetEvent();
  FResumeEvent.SetEvent();
}

void TIdThread::TerminateAndWaitFor() {
  if (FreeOnTerminate()) {
    throw EIdThreadTerminateAndWaitFor();
  }
  Terminate();
  Start();
  WaitFor();
}

void TIdThread::Pause(std::uint32_t AMilliseconds) { FStoppedEvent.WaitFor(AMilliseconds); }

bool TIdThread::Stopped() {
  // Without the lock: a thread that Start has just woken looks here at once, while Start
  // may still hold the lock.
  return Terminated() || (FOptions.load() & itoStopped) != 0 || Suspended();
}

TIdThreadOptions TIdThread::Options() { return FOptions.load(); }

void TIdThread::IncludeOption(TIdThreadOption AOption) { FOptions.fetch_or(AOption); }

void TIdThread::ExcludeOption(TIdThreadOption AOption) { FOptions.fetch_and(~static_cast<TIdThreadOptions>(AOption)); }

void TIdThread::SetYarn(TIdYarn* AValue) {
  static_cast<void>(FYarn.release());
  FYarn.reset(AValue);
}

std::unique_ptr<TIdYarn> TIdThread::TakeYarn() { return std::move(FYarn); }

void TIdThread::Execute() {
  if (FName.empty()) {
    FName = u"IdThread (unknown)";
  }
  NameThreadForDebugging(FName);
  std::exception_ptr LFailure;
  try {
    ExecuteStarting();
    while (!Terminated() && ResumeIfStopped()) {
      RunCycle();
    }
  } catch (...) {
    LFailure = std::current_exception();
  }
  try {
    ExecuteFinished();
  } catch (...) {
    if (!LFailure) {
      LFailure = std::current_exception();
    }
  }
  if (LFailure) {
    EndWithException(LFailure);
  }
  if (FEscaped) {
    std::rethrow_exception(FEscaped);
  }
}

bool TIdThread::ResumeIfStopped() {
  if (!Stopped()) {
    return true;
  }
  NotifyStopped();
  // A Start that came before this wait left the event set; one that comes later sets it.
  while (Stopped()) {
    if (Terminated()) {
      return false;
    }
    FResumeEvent.WaitFor();
  }
  return true;
}

void TIdThread::RunCycle() {
  IncludeOption(itoReqCleanup);
  std::exception_ptr LFailure;
  try {
    RunSteps();
  } catch (...) {
    LFailure = std::current_exception();
  }
  try {
    AfterRun();
  } catch (...) {
    if (!LFailure) {
      LFailure = std::current_exception();
    }
  }
  if (LFailure) {
    EndWithException(LFailure);
  }
  RunCleanup();
}

void TIdThread::RunSteps() {
  RunStarting();
  if (FLoop) {
    while (!Stopped()) {
      RunOnce();
    }
  } else {
    RunOnce();
  }
}

void TIdThread::RunOnce() {
  try {
    Run();
  } catch (const std::exception& E) {
    if (!RunExceptionHandled(E)) {
      Terminate();
      throw;
    }
  } catch (...) {
    Terminate();
    throw;
  }
}

void TIdThread::EndWithException(std::exception_ptr AException) {
  Terminate();
  try {
    std::rethrow_exception(AException);
  } catch (const std::exception& E) {
    FTerminatingExceptionClass = &typeid(E);
    FTerminatingException = MessageOf(E);
    try {
      ReportException(E);
    } catch (...) {
      if (!FEscaped) {
        FEscaped = std::current_exception();
      }
    }
  } catch (...) {
    // Not of the standard family: nothing to report it with, the thread just ends.
    FTerminatingExceptionClass = nullptr;
    FTerminatingException.clear();
  }
}

void TIdThread::RunCleanup() {
  ExcludeOption(itoReqCleanup);
  FYarn.reset();
}

void TIdThread::ReportException(const std::exception& AException) {
  if (FOnException) {
    FOnException(this, AException);
  }
}

void TIdThread::NotifyStopped() {
  if (FOnStopped) {
    FOnStopped(this);
  }
}

void TIdTask::DoBeforeRun() {
  FBeforeRunDone = true;
  TaskBeforeRun();
}

TIdThreadWithTask::TIdThreadWithTask(std::unique_ptr<TIdTask> ATask, const String& AName, std::size_t AStackSize)
    : TIdThread(true, AName, AStackSize), FTask(std::move(ATask)) {}

void TIdThreadWithTask::RunStarting() {
  TIdThread::RunStarting();
  if (FTask) {
    FTask->DoBeforeRun();
  }
}

void TIdThreadWithTask::Run() {
  if (!FTask || !FTask->DoRun()) {
    Stop();
  }
}

void TIdThreadWithTask::AfterRun() {
  if (FTask) {
    FTask->DoAfterRun();
  }
  TIdThread::AfterRun();
}

void TIdThreadWithTask::ExecuteFinished() {
  // Terminated between Start and the task's cycle: the task and its yarn go as the cycle's
  // clean-up would have let them go, so the scheduler does not wait for them.
  if (FTask) {
    RunCleanup();
  }
  TIdThread::ExecuteFinished();
}

void TIdThreadWithTask::RunCleanup() {
  FTask.reset();
  TIdThread::RunCleanup();
}

void TIdThreadWithTask::ReportException(const std::exception& AException) {
  TIdThread::ReportException(AException);
  if (FTask) {
    FTask->DoException(AException);
  }
}
