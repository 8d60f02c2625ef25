// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server's side of accepting: waits on a listening binding and answers a client I/O
// handler that owns the accepted socket.
#include "io/IdComponent.h"
#include "tcp/IdScheduler.h"

#include <cstdint>
#include <functional>
#include <memory>

class TIdIOHandler;
class TIdIOHandlerSocket;
class TIdScheduler;
class TIdSocketHandle;
class TIdThread;
class TIdYarn;

// Answers none from Accept and MakeClientIOHandler; Init and Shutdown do nothing.
class TIdServerIOHandler : public TIdComponent {
public:
  explicit TIdServerIOHandler(TComponent* AOwner = nullptr) : TIdComponent(AOwner) {}

  // Blocks until one connection is accepted on ABinding, or answers none once
  // AListenerThread is stopped.
  virtual std::unique_ptr<TIdIOHandler> Accept(TIdSocketHandle* ABinding, TIdThread* AListenerThread, TIdYarn* AYarn);
  virtual std::unique_ptr<TIdIOHandler> MakeClientIOHandler(TIdYarn* AYarn);
  // Once per server activation, before listening starts.
  virtual void Init() {}
  // Once per server deactivation, after the connections have ended.
  virtual void Shutdown() {}
  // Watches the scheduler, so that one destroyed elsewhere is forgotten.
  virtual void SetScheduler(TIdScheduler* AValue) { FScheduler.Borrow(AValue); }
  TIdScheduler* Scheduler() const { return FScheduler.Get(); }

private:
  TWatchedRef<TIdScheduler> FScheduler{*this};
};

// Makes the client I/O handlers of a socket server I/O handler: the class they are of.
using TIdIOHandlerSocketClass = std::function<std::unique_ptr<TIdIOHandlerSocket>()>;

// Accepts into a socket I/O handler made by MakeClientIOHandler, waiting on the
// listening socket in slices of IdAcceptWaitMs so that a stop is noticed.
class TIdServerIOHandlerSocket : public TIdServerIOHandler {
public:
  static constexpr int IdAcceptWaitMs = 250;
  // After a failed accept: a connection left queued for want of descriptors keeps the
  // listening socket readable, and the listener would spin.
  static constexpr std::uint32_t IdAcceptRetryPauseMs = 50;

  explicit TIdServerIOHandlerSocket(TComponent* AOwner = nullptr);

  std::unique_ptr<TIdIOHandler> Accept(TIdSocketHandle* ABinding, TIdThread* AListenerThread, TIdYarn* AYarn) override;
  // A new handler of IOHandlerSocketClass; none when the class is empty.
  std::unique_ptr<TIdIOHandler> MakeClientIOHandler(TIdYarn* AYarn) override;

  // TIdIOHandlerStack by default: TIdIOHandlerSocket leaves the transport calls to its
  // descendants, and the stack handler is the plain one over the socket.
  const TIdIOHandlerSocketClass& IOHandlerSocketClass() const { return FIOHandlerSocketClass; }
  void SetIOHandlerSocketClass(TIdIOHandlerSocketClass AValue) { FIOHandlerSocketClass = std::move(AValue); }

private:
  TIdIOHandlerSocketClass FIOHandlerSocketClass;
};
