// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPSession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// Follows sessions through a list: created or added, found again by ID and address, then ended by
// EndSession, a purge, Clear, the cleaner thread or the list's destruction. The fixture's handlers
// log each start and end as raw pointers, which the tests compare for identity and do not
// dereference, since a logged session may already be gone. Most tests run on one thread and read
// the logs directly; the last two add threads, so the logs are written under a lock.
bool IsAlphanumeric(const String& AText) {
  return std::all_of(AText.begin(), AText.end(), [](char16_t LCh) {
    return (LCh >= u'0' && LCh <= u'9') || (LCh >= u'A' && LCh <= u'Z') || (LCh >= u'a' && LCh <= u'z');
  });
}

// Changes the case of ASCII letters by the fixed distance of 32, so 'a' (97) becomes 'A' (65) and
// back. Digits stay as they are, and the parameter is a copy, so the caller's ID is untouched.
String SwapCase(String AText) {
  for (char16_t& LCh : AText) {
    if (LCh >= u'a' && LCh <= u'z') {
      LCh = static_cast<char16_t>(LCh - 32);
    } else if (LCh >= u'A' && LCh <= u'Z') {
      LCh = static_cast<char16_t>(LCh + 32);
    }
  }
  return AText;
}

// A list that records the sessions it starts and ends, in order.
class IdHTTPSessionList : public ::testing::Test {
protected:
  IdHTTPSessionList() {
    // Long enough that a session goes stale only where a test lowers the time-out or sets its time
    // stamp back.
    FList.SetSessionTimeout(600000);
    FList.SetOnSessionStart([this](TIdHTTPSession* ASession) { Record(FStarted, ASession); });
    FList.SetOnSessionEnd([this](TIdHTTPSession* ASession) { Record(FEnded, ASession); });
  }

  // Runs inside the list's event handlers, which may be called on the cleaner's or a request's
  // thread, hence the lock around the append.
  void Record(std::vector<TIdHTTPSession*>& VLog, TIdHTTPSession* ASession) {
    std::lock_guard<std::mutex> LGuard(FLogLock);
    VLog.push_back(ASession);
  }

  // Returns a copy made under the lock, so a test can poll it while other threads are still
  // appending.
  std::vector<TIdHTTPSession*> Ended() {
    std::lock_guard<std::mutex> LGuard(FLogLock);
    return FEnded;
  }

  std::mutex FLogLock;
  std::vector<TIdHTTPSession*> FStarted;
  std::vector<TIdHTTPSession*> FEnded;
  // Declared last and so destroyed first: sessions still in the list at that point fire the end
  // handler, which needs the lock and the logs above to be alive.
  TIdHTTPDefaultSessionList FList{nullptr};
};

}  // namespace

TEST(IdHTTPSession, MakeRandomIDDrawsFromAllLettersAndDigits) {
  EXPECT_EQ(MakeRandomID(0), u"");
  const String LFirst = MakeRandomID(15);
  EXPECT_EQ(LFirst.size(), 15u);
  EXPECT_TRUE(IsAlphanumeric(LFirst));
  // Two equal draws of 15 characters have a chance of 1 in 62^15, roughly 1 in 10^26.
  EXPECT_NE(MakeRandomID(15), LFirst);

  // 62000 draws miss one of the 62 characters with a chance of about e^-1000.
  const String LMany = MakeRandomID(62000);
  EXPECT_TRUE(IsAlphanumeric(LMany));
  EXPECT_EQ(std::set<char16_t>(LMany.begin(), LMany.end()).size(), 62u);
}

TEST_F(IdHTTPSessionList, CreatedSessionIsFoundByIdIgnoringCaseButOnlyFromItsAddress) {
  const TIdHTTPSessionPtr LSession = FList.CreateUniqueSession(u"10.0.0.1");
  ASSERT_NE(LSession, nullptr);
  EXPECT_EQ(LSession->SessionID().size(), 15u);
  EXPECT_TRUE(IsAlphanumeric(LSession->SessionID()));
  EXPECT_EQ(LSession->RemoteHost(), u"10.0.0.1");
  EXPECT_EQ(LSession->Owner(), &FList);
  EXPECT_EQ(FStarted, std::vector<TIdHTTPSession*>{LSession.get()});

  EXPECT_EQ(FList.GetSession(LSession->SessionID(), u"10.0.0.1"), LSession);
  EXPECT_EQ(FList.GetSession(SwapCase(LSession->SessionID()), u"10.0.0.1"), LSession);
  EXPECT_EQ(FList.GetSession(LSession->SessionID(), u"10.0.0.2"), nullptr);
  // An empty address skips the address check, while a wrong one, as above, hides the session.
  EXPECT_EQ(FList.GetSession(LSession->SessionID(), u""), LSession);
  EXPECT_EQ(FList.GetSession(u"unknown", u"10.0.0.1"), nullptr);
  // The failed lookups must not have ended anything.
  EXPECT_TRUE(FEnded.empty());
}

TEST_F(IdHTTPSessionList, FindingASessionKeepsItAlive) {
  FList.SetSessionTimeout(1000);
  const TIdHTTPSessionPtr LSession = FList.CreateSession(u"10.0.0.1", u"abc");
  // Time stamps count in days, so 1.0 / 24 sets the last use back one hour, far beyond the
  // time-out.
  LSession->SetLastTimeStamp(Now() - 1.0 / 24);
  EXPECT_TRUE(LSession->IsStale());
  // The lookup returns a session that is already stale and renews its time stamp, so the purge
  // below finds nothing to end.
  ASSERT_EQ(FList.GetSession(u"ABC", u"10.0.0.1"), LSession);
  EXPECT_FALSE(LSession->IsStale());
  FList.PurgeStaleSessions(false);
  EXPECT_EQ(FList.Count(), 1);
}

TEST_F(IdHTTPSessionList, EndSessionEndsOnceAndLeavesHoldersAValidObject) {
  const TIdHTTPSessionPtr LSession = FList.CreateSession(u"10.0.0.1", u"abc");
  LSession->Content().Add(u"user=anna");

  EXPECT_TRUE(FList.EndSession(LSession));
  // The session has left the list, so the second call reports false and fires no second end event.
  EXPECT_FALSE(FList.EndSession(LSession));
  EXPECT_EQ(FEnded, std::vector<TIdHTTPSession*>{LSession.get()});
  // Ending cuts the link to the list, and a session without an owner counts as stale.
  EXPECT_EQ(LSession->Owner(), nullptr);
  EXPECT_TRUE(LSession->IsStale());
  EXPECT_EQ(FList.Count(), 0);
  EXPECT_EQ(FList.GetSession(u"abc", u"10.0.0.1"), nullptr);
  // A request still holding the session can finish with it.
  EXPECT_EQ(LSession->Content().Values(u"user"), u"anna");
}

TEST_F(IdHTTPSessionList, PurgeEndsStaleSessionsLastFirstAndPurgeAllEndsTheRest) {
  FList.SetSessionTimeout(1000);
  const TIdHTTPSessionPtr LA = FList.CreateSession(u"10.0.0.1", u"a");
  const TIdHTTPSessionPtr LB = FList.CreateSession(u"10.0.0.1", u"b");
  const TIdHTTPSessionPtr LC = FList.CreateSession(u"10.0.0.1", u"c");
  const TIdHTTPSessionPtr LD = FList.CreateSession(u"10.0.0.1", u"d");
  // Only the first and third sessions are aged, so the purge has to skip fresh ones between and
  // after them.
  LA->SetLastTimeStamp(Now() - 1.0 / 24);
  LC->SetLastTimeStamp(Now() - 1.0 / 24);

  FList.PurgeStaleSessions(false);
  // The order shows a walk from the end of the list: c at index 2 goes before a at index 0.
  // Removing from the back leaves the positions still to be visited unchanged.
  EXPECT_EQ(FEnded, (std::vector<TIdHTTPSession*>{LC.get(), LA.get()}));
  EXPECT_EQ(FList.Count(), 2);
  EXPECT_EQ(FList.GetSession(u"b", u""), LB);

  FEnded.clear();
  FList.PurgeStaleSessions(true);
  EXPECT_EQ(FEnded, (std::vector<TIdHTTPSession*>{LD.get(), LB.get()}));
  EXPECT_EQ(FList.Count(), 0);
}

TEST_F(IdHTTPSessionList, ClearAndDestructionEndEverySession) {
  const TIdHTTPSessionPtr LA = FList.CreateUniqueSession(u"10.0.0.1");
  const TIdHTTPSessionPtr LB = FList.CreateUniqueSession(u"10.0.0.2");
  FList.Clear();
  EXPECT_EQ(FEnded, (std::vector<TIdHTTPSession*>{LB.get(), LA.get()}));
  EXPECT_EQ(FList.Count(), 0);

  // Lives outside the block because the list's destructor, which runs at the closing brace, still
  // calls the handler that counts here.
  int LEndedWithList = 0;
  {
    TIdHTTPDefaultSessionList LList(nullptr);
    LList.SetOnSessionEnd([&LEndedWithList](TIdHTTPSession*) { ++LEndedWithList; });
    LList.CreateUniqueSession(u"10.0.0.1");
    LList.CreateUniqueSession(u"10.0.0.1");
  }
  EXPECT_EQ(LEndedWithList, 2);
}

TEST_F(IdHTTPSessionList, AnApplicationSessionIsAddedAndEveryStartGetsItsEnd) {
  const auto LOwn = std::make_shared<TIdHTTPSession>(&FList, u"mine", u"10.0.0.9");
  // The constructor has already signalled the start, as the stray session below shows, so adding
  // must not signal it again: LOwn appears once in FStarted.
  FList.Add(LOwn);
  EXPECT_EQ(FList.GetSession(u"MINE", u"10.0.0.9"), LOwn);

  // Started with an owner but never put into a list: its end is signalled when it goes.
  auto LStray = std::make_unique<TIdHTTPSession>(&FList);
  // Saved before the reset because the end log is compared with it afterwards.
  TIdHTTPSession* LStrayAddress = LStray.get();
  LStray.reset();
  EXPECT_EQ(FStarted, (std::vector<TIdHTTPSession*>{LOwn.get(), LStrayAddress}));
  EXPECT_EQ(FEnded, std::vector<TIdHTTPSession*>{LStrayAddress});

  TIdHTTPSession LOrphan(nullptr);
  EXPECT_TRUE(LOrphan.IsStale());
}

TEST_F(IdHTTPSessionList, AFailingEndHandlerStillLetsEverySessionEnd) {
  const TIdHTTPSessionPtr LA = FList.CreateUniqueSession(u"10.0.0.1");
  const TIdHTTPSessionPtr LB = FList.CreateUniqueSession(u"10.0.0.1");
  int LCalls = 0;
  // Replaces the fixture's recording handler. LCalls is gone before FList is destroyed, so the
  // list must be empty by then or this handler would run again.
  FList.SetOnSessionEnd([&LCalls](TIdHTTPSession*) {
    ++LCalls;
    throw std::runtime_error("handler failed");
  });
  // The exception reaches the caller only after both sessions were ended and removed; stopping at
  // the first throw would give one call and leave a session behind.
  EXPECT_THROW(FList.Clear(), std::runtime_error);
  EXPECT_EQ(LCalls, 2);
  EXPECT_EQ(FList.Count(), 0);
  EXPECT_EQ(LA->Owner(), nullptr);
  EXPECT_EQ(LB->Owner(), nullptr);
}

TEST_F(IdHTTPSessionList, CleanerEndsIdleSessionsAndTheRestWhenItStops) {
  FList.SetSessionTimeout(20);
  const TIdHTTPSessionPtr LIdle = FList.CreateUniqueSession(u"10.0.0.1");
  {
    // The cleaner purges at a short interval while it lives, and its destructor at the end of the
    // block ends what is left.
    TIdHTTPSessionCleanerThread LCleaner(&FList, 5);
    support::WaitUntil([this] { return !Ended().empty(); });
    EXPECT_EQ(Ended(), std::vector<TIdHTTPSession*>{LIdle.get()});
    // Raised before the next session is created, otherwise the running cleaner could end that one
    // as well.
    FList.SetSessionTimeout(600000);
    const TIdHTTPSessionPtr LBusy = FList.CreateUniqueSession(u"10.0.0.1");
    // The cleaner's step, taken here: a session in use is not stale.
    FList.PurgeStaleSessions(false);
    EXPECT_EQ(FList.Count(), 1);
  }
  EXPECT_EQ(Ended().size(), 2u);
  EXPECT_EQ(FList.Count(), 0);
}

TEST_F(IdHTTPSessionList, RequestsAndTheCleanerShareTheListSafely) {
  // The shortest time-out and interval make sessions expire while the request threads are still
  // using them.
  FList.SetSessionTimeout(1);
  std::atomic<int> LFound{0};
  {
    TIdHTTPSessionCleanerThread LCleaner(&FList, 1);
    std::vector<std::thread> LRequests;
    for (int LThread = 0; LThread < 4; ++LThread) {
      // LThread is captured by value because the loop changes it while the threads run; LFound is
      // shared and therefore atomic.
      LRequests.emplace_back([this, LThread, &LFound] {
        const String LAddress = u"10.0.0." + IntToStr(LThread);
        for (int I = 0; I < 300; ++I) {
          const TIdHTTPSessionPtr LSession = FList.CreateUniqueSession(LAddress);
          // The cleaner may have ended the session since it was created, so a miss is legitimate
          // and hits are only counted.
          if (const TIdHTTPSessionPtr LAgain = FList.GetSession(LSession->SessionID(), LAddress)) {
            ++LFound;
          }
          // Content is changed under the session's own lock. The shared pointer keeps the object
          // valid even if the list has dropped it.
          LSession->Lock();
          LSession->Content().SetValues(u"n", IntToStr(I));
          LSession->Unlock();
          // Ends 100 of each thread's 300 sessions explicitly, racing the cleaner for them; the
          // result is ignored because either side may win.
          if (I % 3 == 0) {
            FList.EndSession(LSession);
          }
        }
      });
    }
    // A bound against a hang only: under an emulator (wine) each contended lock is a call
    // to its server, and the 1200 rounds can take longer than the usual wait.
    for (std::thread& LRequest : LRequests) {
      support::JoinWithin(LRequest, 6 * support::DefaultWait);
    }
  }
  EXPECT_GT(LFound.load(), 0);
  EXPECT_EQ(FList.Count(), 0);
  // Each of the 1200 sessions ended exactly once, whoever ended it.
  const std::vector<TIdHTTPSession*> LEnded = Ended();
  // 4 threads times 300 rounds. Only the numbers are compared, because freed sessions can share an
  // address with later ones.
  EXPECT_EQ(LEnded.size(), 1200u);
  EXPECT_EQ(FStarted.size(), 1200u);
}
