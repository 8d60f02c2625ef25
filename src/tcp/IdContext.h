// SPDX-License-Identifier: Apache-2.0
#pragma once
// One accepted connection being served: the task that a connection thread runs.
#include "tcp/IdThread.h"
#include "tcp/IdThreadSafe.h"

#include <exception>
#include <functional>
#include <memory>

class TIdContext;
class TIdCustomTCPServer;
class TIdSocketHandle;
class TIdTCPConnection;
class TIdYarn;

using TIdContextList = TIdThreadSafeList<TIdContext>;
using TIdContextRun = std::function<bool(TIdContext* AContext)>;
using TIdContextEvent = std::function<void(TIdContext* AContext)>;
using TIdContextExceptionEvent = std::function<void(TIdContext* AContext, const std::exception& AException)>;

// The context is in its list from the start of its before-run step to the end of its
// after-run step; it owns its connection.
class TIdContext : public TIdTask {
public:
  TIdContext(std::unique_ptr<TIdTCPConnection> AConnection, TIdYarn* AYarn, TIdContextList* AList = nullptr);
  // Leaves the list, then frees the connection.
  ~TIdContext() override;

  TIdTCPConnection* Connection() const { return FConnection.get(); }
  // The socket of the connection's socket I/O handler, or none.
  TIdSocketHandle* Binding() const;
  // Forgets the list: the context no longer enters or leaves it.
  void RemoveFromList() { FContextList = nullptr; }

  const TIdContextRun& OnRun() const { return FOnRun; }
  void SetOnRun(TIdContextRun AValue) { FOnRun = std::move(AValue); }
  const TIdContextEvent& OnBeforeRun() const { return FOnBeforeRun; }
  void SetOnBeforeRun(TIdContextEvent AValue) { FOnBeforeRun = std::move(AValue); }
  const TIdContextEvent& OnAfterRun() const { return FOnAfterRun; }
  void SetOnAfterRun(TIdContextEvent AValue) { FOnAfterRun = std::move(AValue); }
  const TIdContextExceptionEvent& OnException() const { return FOnException; }
  void SetOnException(TIdContextExceptionEvent AValue) { FOnException = std::move(AValue); }

protected:
  // Enters the list, then OnBeforeRun.
  void TaskBeforeRun() override;
  // OnRun; true when it is not set.
  bool TaskRun() override;
  // OnAfterRun, then leaves the list (also when OnAfterRun raised).
  void TaskAfterRun() override;
  void TaskException(const std::exception& AException) override;

private:
  TIdContextList* FContextList;
  std::unique_ptr<TIdTCPConnection> FConnection;
  TIdContextRun FOnRun;
  TIdContextEvent FOnBeforeRun;
  TIdContextEvent FOnAfterRun;
  TIdContextExceptionEvent FOnException;
};

// The context the server's listeners make; knows its server, whose count of admitted
// connections it leaves when it goes.
class TIdServerContext : public TIdContext {
public:
  using TIdContext::TIdContext;
  ~TIdServerContext() override;

  TIdCustomTCPServer* Server() const { return FServer; }
  void SetServer(TIdCustomTCPServer* AValue) { FServer = AValue; }

private:
  TIdCustomTCPServer* FServer = nullptr;
};
