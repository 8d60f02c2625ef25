#pragma once
// One connection: holds its I/O handler and is the target of the handler's work reports.
#include "io/IdComponent.h"

#include <functional>

class TIdIOHandler;
class TIdIOHandlerSocket;

using TNotifyEvent = std::function<void(TComponent* ASender)>;

class TIdTCPConnection : public TIdComponent {
public:
  explicit TIdTCPConnection(TComponent* AOwner = nullptr) : TIdComponent(AOwner) {}
  // Closes the I/O handler and frees it when managed.
  ~TIdTCPConnection() override;

  TIdIOHandler* IOHandler() const { return FIOHandler; }
  // Frees a managed current handler (and clears ManagedIOHandler); the new one reports
  // its work to the connection. ManagedIOHandler is not set here.
  void SetIOHandler(TIdIOHandler* AValue);
  // The connection owns and frees its I/O handler.
  bool ManagedIOHandler() const { return FManagedIOHandler; }
  void SetManagedIOHandler(bool AValue) { FManagedIOHandler = AValue; }
  // The I/O handler when it is a socket handler, else none.
  TIdIOHandlerSocket* Socket() const { return FSocket; }

  // False without an I/O handler.
  bool Connected();
  // Closes an open I/O handler, reporting hsDisconnecting and hsDisconnected around
  // OnDisconnected. The peer is told nothing beyond the socket's close.
  virtual void Disconnect(bool ANotifyPeer = true);
  // Raises EIdConnClosedGracefully when the peer has gone and nothing is left to read;
  // without an I/O handler raises EIdNotConnected when asked to raise.
  void CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected = true);

  const TNotifyEvent& OnDisconnected() const { return FOnDisconnected; }
  void SetOnDisconnected(TNotifyEvent AValue) { FOnDisconnected = std::move(AValue); }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TIdIOHandler* FIOHandler = nullptr;
  bool FManagedIOHandler = false;
  TNotifyEvent FOnDisconnected;
  TIdIOHandlerSocket* FSocket = nullptr;
};
