// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPSession.h"

#include "rtl/SecureRandom.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The whole milliseconds from AThen to ANow, truncated toward zero.
std::int64_t MillisecondsBetween(TDateTime ANow, TDateTime AThen) {
  // A TDateTime difference counts days, so half a day becomes 43,200,000. The 64-bit result holds
  // gaps beyond the 24 or so days of milliseconds that fit in 32 bits.
  return static_cast<std::int64_t>((ANow - AThen) * MSecsPerDay);
}

}  // namespace

// Draws random bytes in batches of 64 and maps the accepted ones onto the alphabet until ACount
// characters are there. The limit works out as 256 / 62 = 4, times 62 = 248: byte 247 gives index
// 61, '9', while 248 to 255 are skipped. A count of zero or less gives an empty string.
String MakeRandomID(int ACount) {
  static constexpr char16_t LAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned LAlphabetSize = 62;
  // The largest multiple of 62 that fits in a byte: bytes from here on would favour the
  // first characters, so they are drawn again.
  constexpr unsigned LUnbiasedLimit = 256 / LAlphabetSize * LAlphabetSize;
  String LResult;
  // A negative count cast to size_t would ask for an enormous reservation.
  LResult.reserve(static_cast<std::size_t>(std::max(ACount, 0)));
  std::uint8_t LBytes[64];
  while (static_cast<int>(LResult.size()) < ACount) {
    SecureRandomBytes(LBytes, sizeof(LBytes));
    for (const std::uint8_t LByte : LBytes) {
      // The length is tested again for each byte because one batch usually holds more than is
      // needed; the surplus is dropped.
      if (LByte < LUnbiasedLimit && static_cast<int>(LResult.size()) < ACount) {
        LResult += LAlphabet[LByte % LAlphabetSize];
      }
    }
  }
  return LResult;
}

// ---- TIdHTTPSession ----

TIdHTTPSession::TIdHTTPSession(TIdHTTPCustomSessionList* AOwner) : FLastTimeStamp(Now()), FOwner(AOwner) {
  // The handler runs inside the constructor: the identifier is still empty here, and no shared
  // pointer holds the session yet. If the handler throws, construction fails and the destructor
  // does not run, so no end is signalled.
  if (AOwner != nullptr) {
    AOwner->FireSessionStart(this);
  }
}

TIdHTTPSession::TIdHTTPSession(TIdHTTPCustomSessionList* AOwner, const String& ASessionID, const String& ARemoteIP)
    : FSessionID(ASessionID), FRemoteHost(ARemoteIP), FLastTimeStamp(Now()), FOwner(AOwner) {
  if (AOwner != nullptr) {
    AOwner->FireSessionStart(this);
  }
}

// EndDetachedSessions clears the owner, so a session ended that way returns early here and is not
// signalled twice. FOwner is a plain pointer: a session that still has an owner must be destroyed
// before its list. The virtual call below reaches this class's SignalSessionEnd, not an override,
// because derived parts are already gone.
TIdHTTPSession::~TIdHTTPSession() {
  if (FOwner.load() == nullptr) {
    return;
  }
  // A destructor must not throw; the application's handler has no one to tell here.
  try {
    SignalSessionEnd();
  } catch (...) {
  }
}

// The comparison is strict: with a time-out of 60000, a session idle for exactly 60000 ms stays
// and one idle for 60001 ms is stale. With the initial time-out of 0, one whole idle millisecond
// is enough.
bool TIdHTTPSession::IsStale() const {
  const TIdHTTPCustomSessionList* LOwner = FOwner.load();
  if (LOwner == nullptr) {
    return true;
  }
  return MillisecondsBetween(Now(), FLastTimeStamp.load()) > LOwner->SessionTimeout();
}

void TIdHTTPSession::SignalSessionEnd() {
  if (TIdHTTPCustomSessionList* LOwner = FOwner.load()) {
    LOwner->FireSessionEnd(this);
  }
}

// ---- TIdHTTPCustomSessionList ----

TIdHTTPCustomSessionList::TIdHTTPCustomSessionList(TComponent* AOwner) : TIdBaseComponent(AOwner) {}

// DetachSession decides which of several threads ends the session, since the removal succeeds for
// just one of them. The caller's shared pointer keeps the object alive after the list has dropped
// its reference.
bool TIdHTTPCustomSessionList::EndSession(const TIdHTTPSessionPtr& ASession) {
  if (!ASession || ASession->Owner() != this || !DetachSession(ASession.get())) {
    return false;
  }
  EndDetachedSessions({ASession});
  return true;
}

void TIdHTTPCustomSessionList::FireSessionStart(TIdHTTPSession* ASession) {
  if (FOnSessionStart) {
    FOnSessionStart(ASession);
  }
}

void TIdHTTPCustomSessionList::FireSessionEnd(TIdHTTPSession* ASession) {
  if (FOnSessionEnd) {
    FOnSessionEnd(ASession);
  }
}

void TIdHTTPCustomSessionList::EndDetachedSessions(const std::vector<TIdHTTPSessionPtr>& ASessions) {
  std::exception_ptr LFirstError;
  for (const TIdHTTPSessionPtr& LSession : ASessions) {
    try {
      // The signal must come before the owner is cleared, because SignalSessionEnd does nothing
      // without an owner.
      LSession->SignalSessionEnd();
    } catch (...) {
      if (!LFirstError) {
        LFirstError = std::current_exception();
      }
    }
    // Reached after a throwing handler too; a remaining owner would make the destructor signal the
    // end a second time.
    LSession->FOwner.store(nullptr);
  }
  if (LFirstError) {
    std::rethrow_exception(LFirstError);
  }
}

// ---- TIdHTTPDefaultSessionList ----

TIdHTTPDefaultSessionList::TIdHTTPDefaultSessionList(TComponent* AOwner) : TIdHTTPCustomSessionList(AOwner) {
  FSessionList.reserve(InitialCapacity);
}

// Clearing has to happen here, while the vector and its lock still exist; the base class
// destructor could no longer reach this class's Clear.
TIdHTTPDefaultSessionList::~TIdHTTPDefaultSessionList() {
  try {
    Clear();
  } catch (...) {
    // Every session has ended by now; only a handler's complaint is lost.
  }
}

int TIdHTTPDefaultSessionList::Count() const {
  TLockGuard LGuard(FLock);
  return static_cast<int>(FSessionList.size());
}

int TIdHTTPDefaultSessionList::IndexOfSession(const String& SessionID, const String& RemoteIP) const {
  for (std::size_t I = 0; I < FSessionList.size(); ++I) {
    const TIdHTTPSession& LSession = *FSessionList[I];
    if (SameText(LSession.SessionID(), SessionID) && (RemoteIP.empty() || SameText(LSession.RemoteHost(), RemoteIP))) {
      return static_cast<int>(I);
    }
  }
  return -1;
}

// Time stamp and lookup share one lock, so a purge cannot end the session between the two.
// Staleness is not tested: a session past its time-out but not yet purged is found and counts as
// fresh again.
TIdHTTPSessionPtr TIdHTTPDefaultSessionList::GetSession(const String& SessionID, const String& RemoteIP) {
  TLockGuard LGuard(FLock);
  const int LIndex = IndexOfSession(SessionID, RemoteIP);
  if (LIndex < 0) {
    return nullptr;
  }
  TIdHTTPSessionPtr LSession = FSessionList[static_cast<std::size_t>(LIndex)];
  LSession->SetLastTimeStamp(Now());
  return LSession;
}

// Holding the lock from the check to the insertion keeps another thread from adding the same
// identifier in between. CreateSession enters the lock again, so it must be re-enterable. The
// identifier is compared only with sessions of the same RemoteIP.
TIdHTTPSessionPtr TIdHTTPDefaultSessionList::CreateUniqueSession(const String& RemoteIP) {
  TLockGuard LGuard(FLock);
  String LSessionID = MakeRandomID(SessionIDLength);
  while (IndexOfSession(LSessionID, RemoteIP) >= 0) {
    LSessionID = MakeRandomID(SessionIDLength);
  }
  return CreateSession(RemoteIP, LSessionID);
}

// The constructor fires OnSessionStart before the session is stored, so a throwing handler leaves
// the list unchanged. Duplicates are not checked: lookups return the earlier entry.
TIdHTTPSessionPtr TIdHTTPDefaultSessionList::CreateSession(const String& RemoteIP, const String& SessionID) {
  TLockGuard LGuard(FLock);
  auto LSession = std::make_shared<TIdHTTPSession>(this, SessionID, RemoteIP);
  FSessionList.push_back(LSession);
  return LSession;
}

// Fires no event and leaves the session's owner as it is. A session without an owner counts as
// stale and goes at the next purge; one owned by another list is refused by EndSession here.
void TIdHTTPDefaultSessionList::Add(TIdHTTPSessionPtr ASession) {
  TLockGuard LGuard(FLock);
  FSessionList.push_back(std::move(ASession));
}

// Matches by address, not by identifier. The caller should hold its own reference: if the list's
// was the last, erasing destroys the session, which then signals its end.
bool TIdHTTPDefaultSessionList::DetachSession(TIdHTTPSession* ASession) {
  TLockGuard LGuard(FLock);
  const auto LFound = std::find_if(FSessionList.begin(), FSessionList.end(),
                                   [ASession](const TIdHTTPSessionPtr& LItem) { return LItem.get() == ASession; });
  if (LFound == FSessionList.end()) {
    return false;
  }
  FSessionList.erase(LFound);
  return true;
}

// The ended sessions leave the list before any handler runs, so a handler that touches
// the list cannot upset the pass; they end last entry first.
void TIdHTTPDefaultSessionList::PurgeStaleSessions(bool PurgeAll) {
  TLockGuard LGuard(FLock);
  // Sessions to keep move to the front in their old order, the ended ones to the tail. From A, B,
  // C, D with B and D stale, the list keeps A, C and the handlers see D, then B.
  const auto LFirstEnded = std::stable_partition(
      FSessionList.begin(), FSessionList.end(),
      [PurgeAll](const TIdHTTPSessionPtr& LSession) { return !PurgeAll && !LSession->IsStale(); });
  std::vector<TIdHTTPSessionPtr> LEnded(std::make_move_iterator(LFirstEnded),
                                        std::make_move_iterator(FSessionList.end()));
  FSessionList.erase(LFirstEnded, FSessionList.end());
  std::reverse(LEnded.begin(), LEnded.end());
  EndDetachedSessions(LEnded);
}

// The reverse iterators put the newest entry first, the same order as in a purge. The handlers run
// with the lock still held.
void TIdHTTPDefaultSessionList::Clear() {
  TLockGuard LGuard(FLock);
  std::vector<TIdHTTPSessionPtr> LEnded(std::make_move_iterator(FSessionList.rbegin()),
                                        std::make_move_iterator(FSessionList.rend()));
  // Back to the room of a new list, whatever a crowd of sessions grew it to.
  FSessionList = {};
  FSessionList.reserve(InitialCapacity);
  EndDetachedSessions(LEnded);
}

// ---- TIdHTTPSessionCleanerThread ----

TIdHTTPSessionCleanerThread::TIdHTTPSessionCleanerThread(TIdHTTPCustomSessionList* ASessionList,
                                                         std::uint32_t AIntervalMs)
    : FSessionList(ASessionList), FIntervalMs(AIntervalMs) {
  SetPriority(tpLowest);
  // Starting comes last because Execute uses the list pointer, the interval and the event, all
  // initialised before this body runs.
  Start();
}

// Waiting here keeps the event and fields alive until Execute has returned. The session list must
// outlive this object, as the thread makes a last pass over it.
TIdHTTPSessionCleanerThread::~TIdHTTPSessionCleanerThread() {
  Terminate();
  WaitFor();
}

void TIdHTTPSessionCleanerThread::Terminate() {
  // The flag is set before the event, so the woken thread already sees Terminated and purges
  // everything instead of only stale sessions.
  TThread::Terminate();
  FWakeUp.SetEvent();
}

void TIdHTTPSessionCleanerThread::Execute() {
  NameThreadForDebugging(u"SessionCleaner");
  while (!Terminated()) {
    FWakeUp.WaitFor(FIntervalMs);
    FSessionList->PurgeStaleSessions(Terminated());
  }
  // Catches sessions added after the loop's last pass, and does the whole job when Terminate came
  // before the loop began.
  FSessionList->PurgeStaleSessions(true);
}
