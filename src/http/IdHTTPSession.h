// SPDX-License-Identifier: Apache-2.0
#pragma once
// Server-side sessions: per-client state found again through the "IDHTTPSESSIONID"
// cookie, bound to the client's address, ended after an idle time-out.
//
// Sessions are shared: the list holds one reference, every request that found a session
// holds another. Ending a session (purge, EndSession, clearing the list) takes it out of
// its list and fires OnSessionEnd exactly once; the object itself lives on until the last
// request that still uses it lets go, so a session ended by the cleaner can never vanish
// under a request that is still running.
#include "rtl/DateTime.h"
#include "io/IdComponent.h"
#include "rtl/String.h"
#include "rtl/StringList.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TIdHTTPCustomSessionList;

// The name of the cookie that carries a session's identifier.
inline constexpr char16_t IdSessionCookieName[] = u"IDHTTPSESSIONID";

class TIdHTTPSession {
public:
  // With an owner, the owner's OnSessionStart fires (with the session not yet in a list).
  explicit TIdHTTPSession(TIdHTTPCustomSessionList* AOwner);
  TIdHTTPSession(TIdHTTPCustomSessionList* AOwner, const String& ASessionID, const String& ARemoteIP);
  TIdHTTPSession(const TIdHTTPSession&) = delete;
  TIdHTTPSession& operator=(const TIdHTTPSession&) = delete;
  // A session that still has an owner here never reached a list or was dropped without
  // being ended: its end is signalled now, so every start is paired with an end.
  virtual ~TIdHTTPSession();

  // Guard Content with these: several requests may use one session at once.
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  // True without an owner, or when the session has been idle longer than the owner's
  // SessionTimeout.
  virtual bool IsStale() const;
  // Fires the owner's OnSessionEnd; nothing without an owner.
  virtual void SignalSessionEnd();

  const String& SessionID() const { return FSessionID; }
  const String& RemoteHost() const { return FRemoteHost; }
  // Local time of the session's creation or of the last request that found it.
  TDateTime LastTimeStamp() const { return FLastTimeStamp.load(); }
  void SetLastTimeStamp(TDateTime AValue) { FLastTimeStamp.store(AValue); }
  // The application's values, name=value lines.
  TStringList& Content() { return FContent; }
  void SetContent(const TStrings& AValue) { FContent.Assign(AValue); }
  // The list the session belongs to; nullptr once it has ended.
  TIdHTTPCustomSessionList* Owner() const { return FOwner.load(); }

private:
  friend class TIdHTTPCustomSessionList;

  String FSessionID;
  String FRemoteHost;
  std::atomic<TDateTime> FLastTimeStamp{0};
  TStringList FContent;
  TCriticalSection FLock;
  std::atomic<TIdHTTPCustomSessionList*> FOwner{nullptr};
};

using TIdHTTPSessionPtr = std::shared_ptr<TIdHTTPSession>;
using TIdHTTPSessionEvent = std::function<void(TIdHTTPSession* Sender)>;

// A store of sessions. The server points OnSessionStart and OnSessionEnd at its own
// events; they fire on the thread that starts or ends the session (the cleaner thread
// for stale ones).
class TIdHTTPCustomSessionList : public TIdBaseComponent {
public:
  explicit TIdHTTPCustomSessionList(TComponent* AOwner);

  // Idle milliseconds after which a session is stale.
  std::int32_t SessionTimeout() const { return FSessionTimeout.load(); }
  void SetSessionTimeout(std::int32_t AValue) { FSessionTimeout.store(AValue); }
  const TIdHTTPSessionEvent& OnSessionStart() const { return FOnSessionStart; }
  void SetOnSessionStart(TIdHTTPSessionEvent AValue) { FOnSessionStart = std::move(AValue); }
  const TIdHTTPSessionEvent& OnSessionEnd() const { return FOnSessionEnd; }
  void SetOnSessionEnd(TIdHTTPSessionEvent AValue) { FOnSessionEnd = std::move(AValue); }

  // Takes the session out of the list without ending it; false when it was not there.
  virtual bool DetachSession(TIdHTTPSession* ASession) = 0;
  // Ends every session.
  virtual void Clear() = 0;
  // Ends every stale session, or every session with PurgeAll.
  virtual void PurgeStaleSessions(bool PurgeAll) = 0;
  // A new session with a fresh random identifier.
  virtual TIdHTTPSessionPtr CreateUniqueSession(const String& RemoteIP) = 0;
  virtual TIdHTTPSessionPtr CreateSession(const String& RemoteIP, const String& SessionID) = 0;
  // The session with that identifier (case ignored) and, unless RemoteIP is empty, that
  // client address; it counts as used now. nullptr when none.
  virtual TIdHTTPSessionPtr GetSession(const String& SessionID, const String& RemoteIP) = 0;
  virtual void Add(TIdHTTPSessionPtr ASession) = 0;

  // Ends one session of this list: it leaves the list and OnSessionEnd fires. When several
  // threads end the same session, one of them does it and the others get false.
  bool EndSession(const TIdHTTPSessionPtr& ASession);

  virtual void FireSessionStart(TIdHTTPSession* ASession);
  virtual void FireSessionEnd(TIdHTTPSession* ASession);

protected:
  // The end of sessions already taken out of the list, in the given order: each signals
  // its end and loses its owner. Every one is ended even when a handler raises; the
  // first exception is raised again afterwards.
  static void EndDetachedSessions(const std::vector<TIdHTTPSessionPtr>& ASessions);

private:
  std::atomic<std::int32_t> FSessionTimeout{0};
  TIdHTTPSessionEvent FOnSessionStart;
  TIdHTTPSessionEvent FOnSessionEnd;
};

// The list the server creates when the application supplies none. Every operation holds
// the list's lock from start to end; OnSessionStart and OnSessionEnd fire inside it.
class TIdHTTPDefaultSessionList : public TIdHTTPCustomSessionList {
public:
  static constexpr int InitialCapacity = 128;
  // Characters of a session identifier.
  static constexpr int SessionIDLength = 15;

  explicit TIdHTTPDefaultSessionList(TComponent* AOwner);
  // Ends every session first.
  ~TIdHTTPDefaultSessionList() override;

  bool DetachSession(TIdHTTPSession* ASession) override;
  void Clear() override;
  void PurgeStaleSessions(bool PurgeAll) override;
  TIdHTTPSessionPtr CreateUniqueSession(const String& RemoteIP) override;
  TIdHTTPSessionPtr CreateSession(const String& RemoteIP, const String& SessionID) override;
  TIdHTTPSessionPtr GetSession(const String& SessionID, const String& RemoteIP) override;
  void Add(TIdHTTPSessionPtr ASession) override;

  int Count() const;

private:
  // Index of the first matching session, -1 when none; the caller holds the lock.
  int IndexOfSession(const String& SessionID, const String& RemoteIP) const;
  void EndAll();

  mutable TCriticalSection FLock;
  std::vector<TIdHTTPSessionPtr> FSessionList;
};

// Purges its session list's stale sessions about once per interval; on its way out it
// ends every session that is left. Started by its constructor at the lowest priority;
// Terminate wakes it at once, so stopping never waits out a pass.
class TIdHTTPSessionCleanerThread final : public TThread {
public:
  static constexpr std::uint32_t DefaultIntervalMs = 1000;

  explicit TIdHTTPSessionCleanerThread(TIdHTTPCustomSessionList* ASessionList,
                                       std::uint32_t AIntervalMs = DefaultIntervalMs);
  // Terminates the thread and waits for it.
  ~TIdHTTPSessionCleanerThread() override;

  void Terminate() override;
  TIdHTTPCustomSessionList* SessionList() const { return FSessionList; }

protected:
  void Execute() override;

private:
  TIdHTTPCustomSessionList* FSessionList;
  std::uint32_t FIntervalMs;
  TEvent FWakeUp{true, false};
};

// ACount characters, each drawn uniformly from the 62 ASCII letters and digits using the
// system's cryptographically strong random source.
String MakeRandomID(int ACount);
