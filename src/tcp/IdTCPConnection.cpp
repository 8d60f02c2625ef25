#include "tcp/IdTCPConnection.h"

#include "io/IdException.h"
#include "io/IdIOHandlerSocket.h"

TIdTCPConnection::~TIdTCPConnection() {
  if (FIOHandler != nullptr) {
    FIOHandler->Close();
  }
  SetIOHandler(nullptr);
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* AValue) {
  if (AValue == FIOHandler) {
    return;
  }
  TIdIOHandler* LOld = FIOHandler;
  FIOHandler = nullptr;
  FSocket = nullptr;
  if (LOld != nullptr) {
    if (FManagedIOHandler) {
      FManagedIOHandler = false;
      delete LOld;
    } else {
      LOld->SetWorkTarget(nullptr);
      RemoveFreeNotification(LOld);
    }
  }
  if (AValue != nullptr) {
    FreeNotification(AValue);
    AValue->SetWorkTarget(this);
    FSocket = dynamic_cast<TIdIOHandlerSocket*>(AValue);
  }
  FIOHandler = AValue;
}

bool TIdTCPConnection::Connected() {
  return FIOHandler != nullptr && FIOHandler->Connected();
}

void TIdTCPConnection::Disconnect(bool) {
  if (FIOHandler == nullptr || !FIOHandler->Opened()) {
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
  if (FIOHandler != nullptr) {
    FIOHandler->CheckForDisconnect(ARaiseExceptionIfDisconnected, false);
  } else if (ARaiseExceptionIfDisconnected) {
    throw EIdException(u"Not Connected");
  }
}

void TIdTCPConnection::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation == opRemove && AComponent == FIOHandler) {
    FIOHandler = nullptr;
    FSocket = nullptr;
    FManagedIOHandler = false;
  }
  TIdComponent::Notification(AComponent, AOperation);
}
