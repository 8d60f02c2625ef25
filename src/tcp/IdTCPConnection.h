// SPDX-License-Identifier: Apache-2.0
#pragma once
// One connection: holds its I/O handler and is the target of the handler's work reports.
#include "io/IdComponent.h"
#include "io/IdIOHandler.h"

#include <functional>
#include <memory>

class TIdIOHandlerSocket;

using TNotifyEvent = std::function<void(TComponent* ASender)>;

class TIdTCPConnection : public TIdComponent {
public:
  explicit TIdTCPConnection(TComponent* AOwner = nullptr) : TIdComponent(AOwner) {}
  // Closes the I/O handler and frees it when managed.
  ~TIdTCPConnection() override;

  TIdIOHandler* IOHandler() const { return FIOHandler.Get(); }
  // The connection takes the handler over (ManagedIOHandler). A managed current handler
  // is freed, a borrowed one loses its work target; the new one reports its work to the
  // connection.
  void SetIOHandler(std::unique_ptr<TIdIOHandler> AValue);
  // As above, for a handler the caller keeps (not managed; forgotten when freed elsewhere).
  void SetIOHandler(TIdIOHandler* AValue);
  // The connection owns and frees its I/O handler.
  bool ManagedIOHandler() const { return FIOHandler.Owned(); }
  // The I/O handler when it is a socket handler, else none.
  TIdIOHandlerSocket* Socket() const;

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

private:
  // Lets the current handler go: it stops reporting to the connection.
  void DropIOHandler() noexcept;
  void AdoptIOHandler();

  TWatchedRef<TIdIOHandler> FIOHandler{*this};
  TNotifyEvent FOnDisconnected;
};
