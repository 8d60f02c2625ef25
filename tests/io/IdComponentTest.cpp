// SPDX-License-Identifier: Apache-2.0
#include "io/IdComponent.h"
#include "io/IdStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records every work and status event as one line of text.
struct TRecorder {
  // One list for all kinds of event, so comparing it also checks the order between them.
  std::vector<std::string> Events;

  // The handlers hold this recorder's address, so it must stay in place for as long as the
  // component can still raise events. Modes and statuses are written as their numeric values;
  // wmRead shows as 0 and wmWrite as 1.
  void Attach(TIdComponent& AComponent) {
    AComponent.SetOnWorkBegin([this](TComponent*, TWorkMode AMode, std::int64_t AMax) {
      Events.push_back("begin " + std::to_string(AMode) + " " + std::to_string(AMax));
    });
    AComponent.SetOnWork([this](TComponent*, TWorkMode AMode, std::int64_t ACount) {
      Events.push_back("work " + std::to_string(AMode) + " " + std::to_string(ACount));
    });
    AComponent.SetOnWorkEnd([this](TComponent*, TWorkMode AMode) { Events.push_back("end " + std::to_string(AMode)); });
    AComponent.SetOnStatus([this](TComponent*, TIdStatus AStatus, const String& AText) {
      Events.push_back("status " + std::to_string(AStatus) + " " + StringToUtf8(AText));
    });
  }
};

using TLines = std::vector<std::string>;

}  // namespace

TEST(IdComponent, NestedWorkReportsOnePiece) {
  TIdComponent LComponent;
  TRecorder LRecorder;
  LRecorder.Attach(LComponent);
  LComponent.BeginWork(wmRead, 100);
  // The inner begin raises no event and its maximum of 50 is dropped. The count runs on through
  // the inner end, 10 and then 10 + 5 = 15, and only the outermost end is reported.
  LComponent.BeginWork(wmRead, 50);
  LComponent.DoWork(wmRead, 10);
  LComponent.EndWork(wmRead);
  LComponent.DoWork(wmRead, 5);
  LComponent.EndWork(wmRead);
  EXPECT_EQ(LRecorder.Events, (TLines{"begin 0 100", "work 0 10", "work 0 15", "end 0"}));
}

TEST(IdComponent, ModesCountApartAndUnmatchedCallsChangeNothing) {
  TIdComponent LComponent;
  TRecorder LRecorder;
  LRecorder.Attach(LComponent);
  // Neither call has a matching begin, so both must pass without an event and without upsetting
  // the counts that follow.
  LComponent.DoWork(wmRead, 7);
  LComponent.EndWork(wmWrite);
  LComponent.BeginWork(wmWrite, 3);
  LComponent.BeginWork(wmRead);
  LComponent.DoWork(wmWrite, 2);
  LComponent.DoWork(wmRead, 4);
  LComponent.EndWork(wmRead);
  // The write count continues from 2 to 3 although a read piece ended in between.
  LComponent.DoWork(wmWrite, 1);
  LComponent.EndWork(wmWrite);
  EXPECT_EQ(LRecorder.Events, (TLines{"begin 1 3", "begin 0 0", "work 1 2", "work 0 4", "end 0", "work 1 3", "end 1"}));
}

TEST(IdComponent, WorkTargetCountsForItsSourceUntilDestroyed) {
  TIdComponent LSource;
  auto LTarget = std::make_unique<TIdComponent>();
  TRecorder LSourceEvents;
  TRecorder LTargetEvents;
  LSourceEvents.Attach(LSource);
  LTargetEvents.Attach(*LTarget);
  // From here on the source's work events are raised by the target, and the source's own handlers
  // stay silent.
  LSource.SetWorkTarget(LTarget.get());
  LSource.BeginWork(wmWrite, 9);
  LSource.DoWork(wmWrite, 9);
  LSource.EndWork(wmWrite);
  EXPECT_EQ(LTargetEvents.Events, (TLines{"begin 1 9", "work 1 9", "end 1"}));
  EXPECT_TRUE(LSourceEvents.Events.empty());

  // Destroying the target has to clear the source's pointer to it; the next BeginWork would
  // otherwise go through a dangling pointer. The source then reports to its own handlers again.
  LTarget.reset();
  EXPECT_EQ(LSource.WorkTarget(), nullptr);
  LSource.BeginWork(wmWrite, 1);
  LSource.EndWork(wmWrite);
  EXPECT_EQ(LSourceEvents.Events, (TLines{"begin 1 1", "end 1"}));
}

TEST(IdComponent, StatusTextsTakeTheirArgument) {
  TIdComponent LComponent;
  TRecorder LRecorder;
  // No handler is attached yet, so this must do nothing, and the list below starts with the later
  // status.
  LComponent.DoStatus(hsConnected);
  LRecorder.Attach(LComponent);
  LComponent.DoStatus(hsStatusText);
  LComponent.DoStatus(hsResolving, {String(u"example")});
  LComponent.DoStatus(hsDisconnected);
  LComponent.DoStatus(ftpReady, {String(u"ready")});
  EXPECT_EQ(LRecorder.Events,
            (TLines{"status 5 ", "status 0 Resolving hostname example.", "status 4 Disconnected.", "status 7 ready"}));
}

TEST(IdComponent, StackLivesAsLongAsTheComponents) {
  // The counts are for the whole process, so this test needs every component of earlier tests to
  // be gone.
  ASSERT_EQ(TIdStack::SharedStack(), nullptr);
  {
    TIdComponent LOwner;
    EXPECT_NE(TIdStack::SharedStack(), nullptr);
    // An owned component is freed with its owner and gives its use back.
    new TIdComponent(&LOwner);
    EXPECT_EQ(TIdStack::StackUsageCount(), 2);
    TIdBaseComponent LScheduler;
    // A plain TIdBaseComponent takes no use of the stack, so the count stays at two.
    EXPECT_EQ(TIdStack::StackUsageCount(), 2);
  }
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
  EXPECT_EQ(TIdStack::StackUsageCount(), 0);
  {
    // After the last use is given back, a new component must be able to bring the stack up again.
    TIdComponent LAgain;
    EXPECT_NE(TIdStack::SharedStack(), nullptr);
  }
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
}
