// SPDX-License-Identifier: Apache-2.0
#pragma once
// One connection of a server's request cycle over an in-memory transport, for the targets
// that feed the cycle whole requests.
#include "http/IdHTTPServer.h"
#include "io/IdIOHandlerMemory.h"
#include "tcp/IdTCPConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// Hands ASize bytes at AData to AServer's request cycle, in pieces of APiece bytes (0: all at
// once), and answers what the server wrote back.
inline std::string RunConnection(TIdHTTPServer& AServer, const std::uint8_t* AData, std::size_t ASize,
                                 std::size_t APiece) {
  TIdIOHandlerMemory LIOHandler;
  for (std::size_t I = 0; I < ASize;) {
    const std::size_t LCount = APiece == 0 ? ASize - I : std::min(APiece, ASize - I);
    LIOHandler.AddInput(TIdBytes(AData + I, AData + I + LCount));
    I += LCount;
  }
  LIOHandler.Open();
  LIOHandler.SetPeerKeepsOpen(true);
  {
    TIdServerContext LContext(std::make_unique<TIdTCPConnection>(), nullptr);
    LContext.Connection()->SetIOHandler(&LIOHandler);
    try {
      AServer.ExecuteConnection(&LContext);
    } catch (const std::exception&) {
      // Refused input ends the connection with an exception; that is a normal end here.
    }
    LContext.Connection()->SetIOHandler(nullptr);
  }
  const TIdBytes& LOutput = LIOHandler.Output();
  return std::string(LOutput.begin(), LOutput.end());
}
