// SPDX-License-Identifier: Apache-2.0
#pragma once
// An HTTP server on a free loopback port for the length of a scope, the exchange of one
// request with it, and the request cycle over an in-memory connection.
#include "http/IdHTTPServer.h"
#include "io/IdIOHandlerMemory.h"
#include "tcp/IdTCPConnection.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace httptest {

// Listens on 127.0.0.1 on a port of the system's choosing; stopped on scope exit.
class TTestHTTPServer {
public:
  TTestHTTPServer() {
    TIdSocketHandle* LBinding = FServer.Bindings().Add();
    LBinding->SetIP(u"127.0.0.1");
    LBinding->SetPort(0);
  }
  ~TTestHTTPServer() { support::StopWithin(FServer); }

  TIdHTTPServer& Server() { return FServer; }
  TIdHTTPServer* operator->() { return &FServer; }
  void Start() { FServer.SetActive(true); }
  std::uint16_t Port() const { return const_cast<TIdServer<TIdHTTPServer>&>(FServer).Bindings().Items(0)->Port(); }

private:
  TIdServer<TIdHTTPServer> FServer;
};

// Sends one request on a new connection and answers everything up to the server's close.
inline std::string Exchange(std::uint16_t APort, const std::string& ARequest) {
  const support::TReply LReply = support::Exchange(APort, ARequest);
  switch (LReply.End) {
    case support::TReadEnd::NotConnected: return "(no connection)";
    case support::TReadEnd::Closed: return LReply.Bytes;
    default: return "(no close)";
  }
}

// Sun, 06 Nov 1994 08:49:37 GMT
inline bool IsHttpDate(const std::string& AText) {
  const std::string LForm = "Aaa, 00 Aaa 0000 00:00:00 GMT";
  if (AText.size() != LForm.size() || AText.substr(25) != " GMT") {
    return false;
  }
  for (std::size_t I = 0; I < 25; ++I) {
    const unsigned char C = static_cast<unsigned char>(AText[I]);
    const bool LFits = LForm[I] == '0'   ? std::isdigit(C) != 0
                       : LForm[I] == 'A' ? std::isupper(C) != 0
                       : LForm[I] == 'a' ? std::islower(C) != 0
                                         : AText[I] == LForm[I];
    if (!LFits) {
      return false;
    }
  }
  return true;
}

// The response with the value of its Date line replaced by "<date>" when it is an HTTP date.
inline std::string WithoutDate(const std::string& AResponse) {
  const std::string LName = "\r\nDate: ";
  const auto LStart = AResponse.find(LName);
  if (LStart == std::string::npos) {
    return AResponse;
  }
  const auto LValue = LStart + LName.size();
  const auto LEnd = AResponse.find("\r\n", LValue);
  if (LEnd == std::string::npos || !IsHttpDate(AResponse.substr(LValue, LEnd - LValue))) {
    return AResponse;
  }
  return AResponse.substr(0, LValue) + "<date>" + AResponse.substr(LEnd);
}

// A server's request cycle over bytes in memory: no socket, no listener.
class TMemoryConnection {
public:
  TMemoryConnection() : FContext(std::make_unique<TIdTCPConnection>(), nullptr) {
    FContext.Connection()->SetIOHandler(&FIOHandler);
    FIOHandler.Open();
    // Like a browser: it sends its request and then waits for the answer.
    FIOHandler.SetPeerKeepsOpen(true);
  }
  ~TMemoryConnection() { FContext.Connection()->SetIOHandler(nullptr); }

  TIdIOHandlerMemory& IOHandler() { return FIOHandler; }
  TIdServerContext& Context() { return FContext; }
  std::string Output() const { return std::string(FIOHandler.Output().begin(), FIOHandler.Output().end()); }

private:
  TIdIOHandlerMemory FIOHandler;
  TIdServerContext FContext;
};

}  // namespace httptest
