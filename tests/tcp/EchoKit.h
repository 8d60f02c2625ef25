// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server tests' echo: an OnExecute that answers each line with the same line, one that
// also ends the connection itself, and a client's check that the server does.
#include "io/IdIOHandler.h"
#include "tcp/IdContext.h"
#include "tcp/IdTCPConnection.h"
#include "support/RawClient.h"

#include <string>

namespace tcptest {

inline void EchoLine(TIdContext* AContext) {
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  LIOHandler->WriteLn(LIOHandler->ReadLn());
}

// As a server that closes a connection after its last answer, the way the HTTP server does:
// "bye" is echoed, then the connection closed, so its run ends without a failure.
inline void EchoLineUntilBye(TIdContext* AContext) {
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  const String LLine = LIOHandler->ReadLn();
  LIOHandler->WriteLn(LLine);
  if (LLine == u"bye") {
    AContext->Connection()->Disconnect();
  }
}

inline bool Echoes(support::TRawClient& AClient, const std::string& ALine) {
  return AClient.Send(ALine + "\r\n") && AClient.ReadLine() == ALine;
}

}  // namespace tcptest
