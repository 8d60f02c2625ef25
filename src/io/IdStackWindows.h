#pragma once
// The socket stack over Winsock 2; its life is one WSAStartup to WSACleanup.
#include "io/IdStack.h"

class TIdStackWindows : public TIdStack {
public:
  TIdStackWindows();
  ~TIdStackWindows() override;

  TIdStackSocketHandle NewSocketHandle(int ASocketType, int AProtocol, TIdIPVersion AIPVersion) override;
  void Bind(TIdStackSocketHandle ASocket, const String& AIP, std::uint16_t APort, TIdIPVersion AIPVersion) override;
  void Listen(TIdStackSocketHandle ASocket, int ABacklog) override;
  TIdStackSocketHandle Accept(TIdStackSocketHandle ASocket, TIdSocketAddress& VPeer) override;
  int Receive(TIdStackSocketHandle ASocket, void* ABuffer, int ASize) override;
  int Send(TIdStackSocketHandle ASocket, const TIdBytes& ABuffer, int AOffset = 0, int ASize = -1) override;
  void Disconnect(TIdStackSocketHandle ASocket) override;
  void WSShutdown(TIdStackSocketHandle ASocket) override;
  void WSCloseSocket(TIdStackSocketHandle ASocket) override;
  TIdSocketAddress GetSocketName(TIdStackSocketHandle ASocket) override;
  TIdSocketAddress GetPeerName(TIdStackSocketHandle ASocket) override;
  int GetSocketOption(TIdStackSocketHandle ASocket, int ALevel, int AOptName) override;
  void SetSocketOption(TIdStackSocketHandle ASocket, int ALevel, int AOptName, int AValue) override;
  bool SelectRead(TIdStackSocketHandle ASocket, int AMSec) override;
  bool SupportsIPv6() override;
  int WSGetLastError() override;

  // True from a close's shutdown of the socket until its release. The close also cancels
  // the calls inside the socket, but a cancellation that lands while a call is still being
  // set up can be lost; so a call that may wait long waits in slices of ShutdownCheckMs
  // and looks here between them.
  static bool IsShutDown(TIdStackSocketHandle ASocket);
  static constexpr int ShutdownCheckMs = 250;
  // The error a call reports when a close from another thread cancelled it: the socket
  // was shut down under it.
  static int ErrorOfCancelledCall(int AErrorCode);
};

