// SPDX-License-Identifier: Apache-2.0
#pragma once
// A TCP listener that holds a port while it lives: to take a port away from a server under
// test, or to listen on one of the system's choosing. It accepts nobody; connections wait in
// its backlog.
#include "support/TestSocket.h"

#include <cstdint>

namespace support {

class TListener {
public:
  // AIP is numeric ("127.0.0.1", "::1", or the any-address "0.0.0.0" or "::"); an IPv6
  // listener takes the port of that family only. Port 0: one the system chooses.
  explicit TListener(const char* AIP, std::uint16_t APort = 0) {
    FSocket.Listen(AIP, APort);
    FPort = FSocket.LocalPort();
  }

  bool Listening() const { return FSocket.IsOpen(); }
  // The port it listens on, or listened on before Close(); 0 when listening failed.
  std::uint16_t Port() const { return FPort; }
  void Close() { FSocket.Close(); }

private:
  TTestSocket FSocket;
  std::uint16_t FPort = 0;
};

}  // namespace support
