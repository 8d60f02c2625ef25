// SPDX-License-Identifier: Apache-2.0
#pragma once
// The networking thread: a run cycle around a repeated Run step, a stop state that other
// threads may set while the thread tests it, and a thread that runs one task (a
// connection's context).
#include "rtl/String.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

class TIdThread;
class TIdYarn;

// What Stop does: end the thread, or park it until Start resumes it.
enum TIdThreadStopMode { smTerminate, smSuspend };

enum TIdThreadOption : unsigned {
  itoStopped = 1u << 0,
  itoReqCleanup = 1u << 1,  // a run cycle began and its clean-up has not run yet
  itoDataOwner = 1u << 2,
  itoTag = 1u << 3,
};
using TIdThreadOptions = unsigned;

using TIdExceptionThreadEvent = std::function<void(TIdThread* AThread, const std::exception& AException)>;
using TIdNotifyThreadEvent = std::function<void(TIdThread* AThread)>;

// The body runs cycles while the thread is not terminated: RunStarting, then Run (again
// and again in loop mode, until stopped), AfterRun, RunCleanup. An exception that leaves
// a cycle terminates the thread; it is recorded and handed to ReportException before the
// cycle's clean-up, so whoever waits for that clean-up sees the report done.
//
// Every thread object is a TIdThreadOf<T> (below), whose destructor ends and waits for the
// body before any member of T goes: the class is abstract until so wrapped.
class TIdThread : public TThread {
public:
  // Created suspended: Start runs it. AStackSize 0 takes the system's default.
  explicit TIdThread(bool ALoop = true, const String& AName = String(), std::size_t AStackSize = 0);
  ~TIdThread() override;

  // Starts a thread created suspended, or resumes one that parked itself in smSuspend.
  void Start() override;
  virtual void Stop();
  void Terminate() override;
  // Raises EIdThreadTerminateAndWaitFor for a thread that frees itself.
  virtual void TerminateAndWaitFor();
  // Waits up to AMilliseconds; ends at once when the thread is stopped or terminated.
  void Pause(std::uint32_t AMilliseconds);

  // Terminated, stop requested, or not started yet.
  bool Stopped();
  bool Loop() const { return FLoop; }
  void SetLoop(bool AValue) { FLoop = AValue; }
  const String& Name() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  TIdThreadStopMode StopMode() const { return FStopMode; }
  void SetStopMode(TIdThreadStopMode AValue) { FStopMode = AValue; }
  TIdThreadOptions Options();
  // Message and class of the exception that ended the thread; empty and nullptr if none.
  const String& TerminatingException() const { return FTerminatingException; }
  const std::type_info* TerminatingExceptionClass() const { return FTerminatingExceptionClass; }

  // The yarn is owned by the thread and freed by its run clean-up. SetYarn adopts the new
  // yarn and forgets the old one without freeing it (the yarn's own release does that).
  TIdYarn* Yarn() const { return FYarn.get(); }
  void SetYarn(TIdYarn* AValue);
  // Hands the yarn over: freeing it then releases it from its scheduler.
  std::unique_ptr<TIdYarn> TakeYarn();

  const TIdExceptionThreadEvent& OnException() const { return FOnException; }
  void SetOnException(TIdExceptionThreadEvent AValue) { FOnException = std::move(AValue); }
  const TIdNotifyThreadEvent& OnStopped() const { return FOnStopped; }
  void SetOnStopped(TIdNotifyThreadEvent AValue) { FOnStopped = std::move(AValue); }

protected:
  void Execute() override;
  virtual void AfterRun() {}
  virtual void ExecuteFinished() {}
  virtual void ExecuteStarting() {}
  virtual void RunStarting() {}
  // Ends the run cycle: clears itoReqCleanup and frees the yarn.
  virtual void RunCleanup();
  // Fires OnException.
  virtual void ReportException(const std::exception& AException);
  // Fires OnStopped.
  virtual void NotifyStopped();
  virtual bool RunExceptionHandled(const std::exception&) { return false; }
  virtual void Run() = 0;

  // Terminates the thread and, unless called on the thread itself, waits until its body
  // has returned. Safe to call more than once.
  void FinishBeforeDestroy();

private:
  // Implemented by TIdThreadOf only.
  virtual void MadeByTIdThreadOf() = 0;

  void RunCycle();
  void RunSteps();
  void RunOnce();
  // Answers false when the thread is to end instead of running another cycle.
  bool ResumeIfStopped();
  // Records the exception, reports it and terminates the thread. An exception raised by
  // the report itself is kept in FEscaped and leaves the body at its end.
  void EndWithException(std::exception_ptr AException);
  void IncludeOption(TIdThreadOption AOption);
  void ExcludeOption(TIdThreadOption AOption);

  TCriticalSection FLock;
  bool FLoop;
  String FName;
  TIdThreadStopMode FStopMode = smTerminate;
  // Changed under FLock together with what goes with a change; read without it.
  std::atomic<TIdThreadOptions> FOptions;
  String FTerminatingException;
  const std::type_info* FTerminatingExceptionClass = nullptr;
  std::unique_ptr<TIdYarn> FYarn;
  TIdExceptionThreadEvent FOnException;
  TIdNotifyThreadEvent FOnStopped;
  // Wakes a thread parked by smSuspend.
  TEvent FResumeEvent{false, false};
  // Set while itoStopped is, under FLock; ends a Pause.
  TEvent FStoppedEvent{true, true};
  std::exception_ptr FEscaped;
};

// A piece of work that a yarn runs: the before-run step once, the run step while it
// answers true, the after-run step at the end.
class TIdTask {
public:
  explicit TIdTask(TIdYarn* AYarn) : FYarn(AYarn) {}
  TIdTask(const TIdTask&) = delete;
  TIdTask& operator=(const TIdTask&) = delete;
  virtual ~TIdTask() = default;

  void DoBeforeRun();
  bool DoRun() { return TaskRun(); }
  void DoAfterRun() { TaskAfterRun(); }
  void DoException(const std::exception& AException) { TaskException(AException); }

  bool BeforeRunDone() const { return FBeforeRunDone; }
  TIdYarn* Yarn() const { return FYarn; }

protected:
  virtual void TaskAfterRun() {}
  virtual void TaskBeforeRun() {}
  virtual bool TaskRun() = 0;
  virtual void TaskException(const std::exception&) {}

private:
  bool FBeforeRunDone = false;
  TIdYarn* FYarn;
};

// A thread that runs one task; created suspended and in loop mode. Its run clean-up frees
// the task before the yarn, so a connection is fully closed and freed by the time its
// yarn leaves the scheduler.
class TIdThreadWithTask : public TIdThread {
public:
  explicit TIdThreadWithTask(std::unique_ptr<TIdTask> ATask = nullptr, const String& AName = String(),
                             std::size_t AStackSize = 0);

  TIdTask* Task() const { return FTask.get(); }
  // Frees the task it replaces.
  void SetTask(std::unique_ptr<TIdTask> AValue) { FTask = std::move(AValue); }

protected:
  void AfterRun() override;
  void RunStarting() override;
  void Run() override;
  void RunCleanup() override;
  // Lets go of a task that was handed over but never begun.
  void ExecuteFinished() override;
  void ReportException(const std::exception& AException) override;

private:
  std::unique_ptr<TIdTask> FTask;
};

// What every thread object is created as. Its destructor is the most derived one, so the
// body, which runs the derived class's steps on its members, has ended before they go.
template <class T>
requires std::is_base_of_v<TIdThread, T>
class TIdThreadOf final : public T {
public:
  using T::T;
  ~TIdThreadOf() override { this->FinishBeforeDestroy(); }

private:
  void MadeByTIdThreadOf() override {}
};
