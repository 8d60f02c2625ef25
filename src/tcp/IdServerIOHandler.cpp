// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdServerIOHandler.h"

#include "io/IdIOHandlerSocket.h"
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "tcp/IdThread.h"

// Turns a connection waiting on a listening socket into a client I/O handler. The base class
// answers none; the socket version makes the handler first, then waits in slices until it accepts
// into it or the listener stops.
std::unique_ptr<TIdIOHandler> TIdServerIOHandler::Accept(TIdSocketHandle*, TIdThread*, TIdYarn*) { return nullptr; }

std::unique_ptr<TIdIOHandler> TIdServerIOHandler::MakeClientIOHandler(TIdYarn*) { return nullptr; }

TIdServerIOHandlerSocket::TIdServerIOHandlerSocket(TComponent* AOwner)
    : TIdServerIOHandler(AOwner), FIOHandlerSocketClass([] { return std::make_unique<TIdIOHandlerStack>(); }) {}

std::unique_ptr<TIdIOHandler> TIdServerIOHandlerSocket::MakeClientIOHandler(TIdYarn*) {
  if (!FIOHandlerSocketClass) {
    return nullptr;
  }
  return FIOHandlerSocketClass();
}

std::unique_ptr<TIdIOHandler> TIdServerIOHandlerSocket::Accept(TIdSocketHandle* ABinding, TIdThread* AListenerThread,
                                                               TIdYarn* AYarn) {
  std::unique_ptr<TIdIOHandler> LIOHandler = MakeClientIOHandler(AYarn);
  auto* LSocketIOHandler = dynamic_cast<TIdIOHandlerSocket*>(LIOHandler.get());
  // A factory that yields nothing or a non-socket handler ends the call before any wait.
  if (LSocketIOHandler == nullptr) {
    return nullptr;
  }
  LSocketIOHandler->Open();
  while (!AListenerThread->Stopped()) {
    // The stop closes the listening socket, which also ends the wait: no accept then.
    if (!ABinding->Select(IdAcceptWaitMs) || AListenerThread->Stopped()) {
      continue;
    }
    if (LSocketIOHandler->Binding()->Accept(*ABinding)) {
      LSocketIOHandler->AfterAccept();
      return LIOHandler;
    }
    // Reached only when the accept failed; the same opened handler serves the next try.
    AListenerThread->Pause(IdAcceptRetryPauseMs);
  }
  // Stopped without a connection: the unused handler is freed with LIOHandler.
  return nullptr;
}
