/*
 * Plays one exchange through Winsock: start the library, connect, send, gather bytes until the
 * peer closes or a wait runs out, then release socket and library.
 */
#include "LoopbackClient.h"

#include <gtest/gtest.h>

#include <winsock2.h>

std::string ExchangeOnLoopback(std::uint16_t APort, const std::string& ARequest) {
  WSADATA LData;
  // Winsock must be started before the first socket call; starts are counted, so WSACleanup below
  // balances this one.
  WSAStartup(MAKEWORD(2, 2), &LData);
  const SOCKET LSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_port = htons(APort);
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress), 0);
  // Winsock takes and returns lengths as int, hence both casts.
  EXPECT_EQ(send(LSocket, ARequest.data(), static_cast<int>(ARequest.size()), 0), static_cast<int>(ARequest.size()));
  std::string LRaw;
  char LBuffer[65536];
  for (;;) {
    WSAPOLLFD LPoll{LSocket, POLLRDNORM, 0};
    if (WSAPoll(&LPoll, 1, 10000) <= 0) {
      ADD_FAILURE() << "the server neither answered nor closed within 10 s";
      break;
    }
    const int LRead = recv(LSocket, LBuffer, sizeof LBuffer, 0);
    if (LRead <= 0) break;
    LRaw.append(LBuffer, static_cast<std::size_t>(LRead));
  }
  closesocket(LSocket);
  WSACleanup();
  return LRaw;
}
