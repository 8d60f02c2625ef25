// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdTCPConnection.h"

#include "io/IdException.h"
#include "io/IdIOHandlerSocket.h"

// Ties one I/O handler, owned or borrowed, to the connection: both setters drop the old handler
// before adopting the new one as a source of work reports. Destruction closes even a borrowed
// handler, without the status reports and OnDisconnected that Disconnect gives.
TIdTCPConnection::~TIdTCPConnection() {
  if (FIOHandler) {
    FIOHandler->Close();
  }
  DropIOHandler();
}

void TIdTCPConnection::SetIOHandler(std::unique_ptr<TIdIOHandler> AValue) {
  DropIOHandler();
  FIOHandler.Own(std::move(AValue));
  AdoptIOHandler();
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* AValue) {
  // Setting an owned handler again through its raw pointer would otherwise free it in
  // DropIOHandler and then borrow the dead object.
  if (AValue == FIOHandler.Get()) {
    return;
  }
  DropIOHandler();
  FIOHandler.Borrow(AValue);
  AdoptIOHandler();
}

void TIdTCPConnection::DropIOHandler() noexcept {
  // Only a borrowed handler outlives the Reset, so only it must forget this connection.
  if (FIOHandler && !FIOHandler.Owned()) {
    FIOHandler->SetWorkTarget(nullptr);
  }
  FIOHandler.Reset();
}

void TIdTCPConnection::AdoptIOHandler() {
  if (FIOHandler) {
    FIOHandler->SetWorkTarget(this);
  }
}

TIdIOHandlerSocket* TIdTCPConnection::Socket() const { return dynamic_cast<TIdIOHandlerSocket*>(FIOHandler.Get()); }

bool TIdTCPConnection::Connected() { return FIOHandler && FIOHandler->Connected(); }

void TIdTCPConnection::Disconnect(bool) {
  if (!FIOHandler || !FIOHandler->Opened()) {
    return;
  }
  DoStatus(hsDisconnecting);
  FIOHandler->Close();
  if (FOnDisconnected) {
    FOnDisconnected(this);
  }
  DoStatus(hsDisconnected);
}

void TIdTCPConnection::CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected) {
  if (FIOHandler) {
    FIOHandler->CheckForDisconnect(ARaiseExceptionIfDisconnected, false);
  } else if (ARaiseExceptionIfDisconnected) {
    throw EIdException(u"Not Connected");
  }
}
