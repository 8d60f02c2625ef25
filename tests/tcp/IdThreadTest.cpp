// SPDX-License-Identifier: Apache-2.0
// The run cycle of the networking thread: order of the steps, exception reporting, the two
// stop modes, and the thread that runs a task.
#include "tcp/IdThread.h"

#include "tcp/IdThreadException.h"
#include "io/IdException.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Records every step; its Run raises on the call given (0: never) and stops itself after
// AStopAfter calls.
class TRecordingThread : public TIdThread {
public:
  // A zero AStopAfter means never as well: FRuns is raised before either comparison, so it is at
  // least 1 there.
  TRecordingThread(int ARaiseOn, int AStopAfter) : FRaiseOn(ARaiseOn), FStopAfter(AStopAfter) {}

  // Answers a copy made under the lock, so a caller can look at the steps while the thread is
  // still adding to them.
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> LLock(FStepsLock);
    return FSteps;
  }

protected:
  void ExecuteStarting() override { Record("ExecuteStarting"); }
  void RunStarting() override { Record("RunStarting"); }
  void Run() override {
    ++FRuns;
    Record("Run");
    // The raise is tested first, so if both numbers name the same call, Run throws and never
    // reaches Stop.
    if (FRuns == FRaiseOn) {
      throw EIdException(u"boom");
    }
    if (FRuns == FStopAfter) {
      Stop();
    }
  }
  void AfterRun() override { Record("AfterRun"); }
  void RunCleanup() override {
    Record("RunCleanup");
    // The overrides of RunCleanup and ReportException record first and then pass on to the base
    // class, so the recording adds to the normal behaviour and does not replace it.
    TIdThread::RunCleanup();
  }
  void ReportException(const std::exception& AException) override {
    Record(std::string("Report ") + AException.what());
    TIdThread::ReportException(AException);
  }
  void ExecuteFinished() override { Record("ExecuteFinished"); }

private:
  void Record(std::string AStep) {
    std::lock_guard<std::mutex> LLock(FStepsLock);
    FSteps.push_back(std::move(AStep));
  }

  int FRaiseOn;
  int FStopAfter;
  // Only Run touches this, on the thread itself, so it needs no lock; FSteps is also read from the
  // test's thread and does.
  int FRuns = 0;
  std::mutex FStepsLock;
  std::vector<std::string> FSteps;
};

TEST(IdThread, ExceptionInRunEndsTheCycleAndIsReportedBeforeTheCleanUp) {
  TIdThreadOf<TRecordingThread> LThread(3, 0);
  std::string LReported;
  // The handler writes LReported on the other thread. The test reads it only after the join, so no
  // lock is needed.
  LThread.SetOnException([&](TIdThread*, const std::exception& E) { LReported = E.what(); });
  LThread.Start();
  support::JoinWithin(LThread);

  // Raising on call 3 gives three Run entries. AfterRun still follows the failed call, and the
  // report comes before RunCleanup.
  const std::vector<std::string> LExpected = {
      "ExecuteStarting", "RunStarting",    "Run", "Run", "Run", "AfterRun", "Report boom",
      "RunCleanup",      "ExecuteFinished"};
  EXPECT_EQ(LThread.Steps(), LExpected);
  EXPECT_EQ(LReported, "boom");
  EXPECT_EQ(LThread.TerminatingException(), u"boom");
  ASSERT_NE(LThread.TerminatingExceptionClass(), nullptr);
  EXPECT_EQ(*LThread.TerminatingExceptionClass(), typeid(EIdException));
  EXPECT_TRUE(LThread.Terminated());
  // A reported exception is kept in TerminatingException; FatalException stays null because
  // nothing escaped the handler.
  EXPECT_EQ(LThread.FatalException(), nullptr);
}

TEST(IdThread, StopInTerminateModeEndsTheLoopWithoutAnException) {
  TIdThreadOf<TRecordingThread> LThread(0, 2);
  LThread.Start();
  support::JoinWithin(LThread);
  // Stop is called inside the second Run, which finishes normally; no third Run follows, and the
  // closing steps are the same as after a failure, less the report.
  const std::vector<std::string> LExpected = {"ExecuteStarting", "RunStarting",    "Run", "Run", "AfterRun",
                                              "RunCleanup",      "ExecuteFinished"};
  EXPECT_EQ(LThread.Steps(), LExpected);
  EXPECT_TRUE(LThread.TerminatingException().empty());
  EXPECT_EQ(LThread.Name(), u"IdThread (unknown)");
}

TEST(IdThread, AHandlerThatRaisesEndsTheThreadWithItsOwnException) {
  TIdThreadOf<TRecordingThread> LThread(1, 0);
  LThread.SetOnException([](TIdThread*, const std::exception&) { throw EIdException(u"handler"); });
  LThread.Start();
  support::JoinWithin(LThread);
  const std::vector<std::string> LSteps = LThread.Steps();
  // Guards the index below: the size is unsigned, so subtracting 2 from a smaller one would wrap
  // round.
  ASSERT_GE(LSteps.size(), 2u);
  EXPECT_EQ(LSteps[LSteps.size() - 2], "RunCleanup");
  ASSERT_NE(LThread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(LThread.FatalException()), EIdException);
}

TEST(IdThread, TerminateAndWaitForRefusesAThreadThatFreesItself) {
  TIdThreadOf<TRecordingThread> LThread(0, 1);
  LThread.SetFreeOnTerminate(true);
  try {
    // The thread is never started, so the refusal rests on the FreeOnTerminate setting alone.
    // Waiting on an object that may delete itself could touch freed memory.
    LThread.TerminateAndWaitFor();
    FAIL() << "no exception";
  } catch (const EIdThreadTerminateAndWaitFor& E) {
    EXPECT_EQ(E.Message(), u"Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
  }
}

// Counts its Run calls until stopped or terminated.
class TCountingThread : public TIdThread {
public:
  std::atomic<int> FRuns{0};

protected:
  void Run() override {
    ++FRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(IdThread, SuspendModeParksTheThreadUntilStartResumesIt) {
  TIdThreadOf<TCountingThread> LThread;
  LThread.SetStopMode(smSuspend);
  std::atomic<int> LStoppedNotices{0};
  LThread.SetOnStopped([&](TIdThread*) { ++LStoppedNotices; });
  LThread.Start();
  ASSERT_TRUE(support::WaitUntil([&] { return LThread.FRuns > 0; }));

  LThread.Stop();
  // Stop is called from outside the thread, so the test waits for the notice before it checks the
  // state or notes the run count.
  ASSERT_TRUE(support::WaitUntil([&] { return LStoppedNotices == 1; }));
  EXPECT_TRUE(LThread.Stopped());
  EXPECT_FALSE(LThread.Terminated());
  // Noted while the thread is parked, so any higher count later proves that the second Start
  // resumed it.
  const int LParkedAt = LThread.FRuns;

  LThread.Start();
  ASSERT_TRUE(support::WaitUntil([&] { return LThread.FRuns > LParkedAt; }));
  // TerminateAndWaitFor blocks until the thread has ended. Calling it from a helper thread lets
  // JoinWithin put a bound on that wait.
  std::thread LEnder([&LThread] { LThread.TerminateAndWaitFor(); });
  support::JoinWithin(LEnder);
  EXPECT_TRUE(LThread.Finished());
}

// Runs on a member of its own and does nothing about its teardown. The member notes, as it
// goes, whether the body had ended by then.
class TMemberUsingThread : public TIdThread {
public:
  explicit TMemberUsingThread(std::atomic<bool>& AEndedWhenMemberWent) : FProbe{this, AEndedWhenMemberWent} {}
  std::atomic<int> FRuns{0};

protected:
  void Run() override {
    FProbe.Uses.fetch_add(1);
    ++FRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

private:
  struct TProbe {
    TIdThread* Thread;
    std::atomic<bool>& EndedWhenGone;
    std::atomic<int> Uses{0};
    // Members are destroyed before the base class, so the TIdThread part is still alive here and
    // Finished can be asked.
    ~TProbe() { EndedWhenGone = Thread->Finished(); }
  } FProbe;
};

TEST(IdThread, AThreadThatDoesNothingAboutItsTeardownHasEndedBeforeItsMembersGo) {
  // The class itself must stay abstract: its own destructor body is empty, so the thread has to be
  // ended by the TIdThreadOf layer, whose destructor runs before FProbe is destroyed.
  static_assert(std::is_abstract_v<TMemberUsingThread>, "a thread is made only as TIdThreadOf");
  std::atomic<bool> LEnded{false};
  {
    auto LThread = std::make_unique<TIdThreadOf<TMemberUsingThread>>(LEnded);
    LThread->Start();
    // Makes sure that Run is really using the member when the scope ends; otherwise the teardown
    // might meet a thread that had not begun.
    ASSERT_TRUE(support::WaitUntil([&] { return LThread->FRuns > 0; }));
  }
  EXPECT_TRUE(LEnded);
}

// A task that records its steps; it can raise in a chosen step and answers false from its
// run step after ARuns calls.
class TRecordingTask : public TIdTask {
public:
  TRecordingTask(std::vector<std::string>& ASteps, std::string ARaiseIn, int ARuns)
      : TIdTask(nullptr), FSteps(ASteps), FRaiseIn(std::move(ARaiseIn)), FRunsLeft(ARuns) {}

protected:
  void TaskBeforeRun() override { Step("before"); }
  bool TaskRun() override {
    Step("run");
    // With ARuns 2 the first call leaves 1 and answers true, the second leaves 0 and answers
    // false, so TaskRun is called twice.
    return --FRunsLeft > 0;
  }
  void TaskAfterRun() override { Step("after"); }
  void TaskException(const std::exception& AException) override {
    // Added directly and not through Step, so noting an exception can never raise another.
    FSteps.push_back(std::string("exception ") + AException.what());
  }

private:
  void Step(const std::string& AName) {
    // The step is noted before the raise, so a failing step still appears in the list.
    FSteps.push_back(AName);
    if (AName == FRaiseIn) {
      throw EIdException(Utf8ToString(AName + " failed"));
    }
  }

  // Belongs to the test: the thread's clean-up frees the task, and the steps have to outlast it.
  std::vector<std::string>& FSteps;
  std::string FRaiseIn;
  int FRunsLeft;
};

TEST(IdThreadWithTask, RunsTheTaskStepsInOrderAndReportsTheirFailures) {
  struct TCase {
    std::string RaiseIn;
    std::vector<std::string> Expected;
  };
  // A failure in "before" skips the run step but not "after", and the exception is handed to the
  // task last. The empty name matches no step, so nothing is raised.
  const TCase LCases[] = {
      {"", {"before", "run", "run", "after"}},
      {"before", {"before", "after", "exception before failed"}},
      {"run", {"before", "run", "after", "exception run failed"}},
      {"after", {"before", "run", "run", "after", "exception after failed"}},
  };
  for (const TCase& LCase : LCases) {
    std::vector<std::string> LSteps;
    TIdThreadOf<TIdThreadWithTask> LThread(std::make_unique<TRecordingTask>(LSteps, LCase.RaiseIn, 2));
    LThread.Start();
    support::JoinWithin(LThread);
    EXPECT_EQ(LSteps, LCase.Expected) << "raising in " << LCase.RaiseIn;
    // The clean-up has freed the task already.
    EXPECT_EQ(LThread.Task(), nullptr);
  }
}

}  // namespace
