/*
 * Plays one exchange over a blocking IPv4 socket: connect, send, then gather bytes until the peer
 * closes, a read fails or a wait runs out.
 */
#include "LoopbackClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string ExchangeOnLoopback(std::uint16_t APort, const std::string& ARequest) {
  const int LSocket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_port = htons(APort);
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress), 0);
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could end
  // the whole test process.
  EXPECT_EQ(::send(LSocket, ARequest.data(), ARequest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ARequest.size()));
  std::string LRaw;
  char LBuffer[65536];
  for (;;) {
    pollfd LPoll{LSocket, POLLIN, 0};
    // Zero is a timeout and a negative result a failed poll.
    if (poll(&LPoll, 1, 10000) <= 0) {
      ADD_FAILURE() << "the server neither answered nor closed within 10 s";
      break;
    }
    const ssize_t LRead = ::recv(LSocket, LBuffer, sizeof LBuffer, 0);
    if (LRead <= 0) break;
    LRaw.append(LBuffer, static_cast<std::size_t>(LRead));
  }
  ::close(LSocket);
  return LRaw;
}
