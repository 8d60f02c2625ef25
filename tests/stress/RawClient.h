#pragma once
// A raw HTTP client over one loopback socket: the bytes go out exactly as written, and every
// step (connect, send, read) gives up after a bound, so a stuck server shows as a failure and
// never as a hung test.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stress {

// How a read until the end of the stream came out.
enum class TReadEnd { NotConnected, Closed, Reset, TimedOut };

struct TReply {
  std::string Bytes;
  TReadEnd End = TReadEnd::TimedOut;

  bool ServerClosed() const { return End == TReadEnd::Closed || End == TReadEnd::Reset; }
  // The status code of an "HTTP/1.1 NNN ..." status line; 0 without one.
  int Status() const {
    constexpr std::string_view Prefix = "HTTP/1.1 ";
    if (Bytes.size() < Prefix.size() + 3 || Bytes.compare(0, Prefix.size(), Prefix) != 0) {
      return 0;
    }
    int LStatus = 0;
    for (std::size_t i = Prefix.size(); i < Prefix.size() + 3; ++i) {
      if (Bytes[i] < '0' || Bytes[i] > '9') {
        return 0;
      }
      LStatus = LStatus * 10 + (Bytes[i] - '0');
    }
    return LStatus;
  }
  // What follows the header block; empty without one.
  std::string Body() const {
    const std::size_t LEnd = Bytes.find("\r\n\r\n");
    return LEnd == std::string::npos ? std::string() : Bytes.substr(LEnd + 4);
  }
};

class TRawClient {
public:
  static constexpr int DefaultWaitMs = 10000;
  static constexpr int SmallReceiveBuffer = 16 * 1024;

  // Connects to 127.0.0.1:APort; Connected() tells whether that worked within AWaitMs. An
  // AReceiveBuffer above 0 fixes the socket's receive buffer at about that size: a client that
  // does not read then really holds the server up, instead of the system's buffers growing to
  // take a whole file in.
  explicit TRawClient(std::uint16_t APort, int AWaitMs = DefaultWaitMs, int AReceiveBuffer = 0) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) {
      return;
    }
    if (AReceiveBuffer > 0) {
      ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &AReceiveBuffer, sizeof AReceiveBuffer);
    }
    // Sends block at most this long, so a server that stops reading cannot hold a test.
    const timeval LSendWait{AWaitMs / 1000, (AWaitMs % 1000) * 1000};
    ::setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &LSendWait, sizeof LSendWait);
    if (!ConnectWithin(APort, AWaitMs)) {
      Close();
    }
  }
  ~TRawClient() { Close(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Connected() const { return FSocket >= 0; }

  // False when not every byte could be sent, for example because the server closed first.
  bool Send(std::string_view AData) {
    while (!AData.empty()) {
      const ssize_t LSent = ::send(FSocket, AData.data(), AData.size(), MSG_NOSIGNAL);
      if (LSent <= 0) {
        return false;
      }
      AData.remove_prefix(static_cast<std::size_t>(LSent));
    }
    return true;
  }

  // Tells the server that no more bytes will come; reading stays possible.
  void ShutdownWrite() { ::shutdown(FSocket, SHUT_WR); }

  // Reads until the server closes the connection or AWaitMs has passed, keeping at most
  // AKeepBytes of what arrives (the rest is only counted in AReceived).
  TReply ReadUntilClose(int AWaitMs = DefaultWaitMs, std::size_t AKeepBytes = std::string::npos,
                        std::size_t* AReceived = nullptr) {
    TReply LReply;
    const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    char LBuffer[16384];
    for (;;) {
      const ssize_t LCount = ReceiveBefore(LBuffer, sizeof LBuffer, LDeadline);
      if (LCount == ReceiveTimedOut) {
        LReply.End = TReadEnd::TimedOut;
        return LReply;
      }
      if (LCount < 0) {
        LReply.End = TReadEnd::Reset;
        return LReply;
      }
      if (LCount == 0) {
        LReply.End = TReadEnd::Closed;
        return LReply;
      }
      const std::size_t LRoom = AKeepBytes - std::min(AKeepBytes, LReply.Bytes.size());
      LReply.Bytes.append(LBuffer, std::min(LRoom, static_cast<std::size_t>(LCount)));
      if (AReceived != nullptr) {
        *AReceived += static_cast<std::size_t>(LCount);
      }
    }
  }

  // Reads until at least ACount bytes arrived; false when the stream ended or time ran out.
  bool ReadAtLeast(std::size_t ACount, int AWaitMs = DefaultWaitMs) {
    const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
    char LBuffer[16384];
    std::size_t LTotal = 0;
    while (LTotal < ACount) {
      const ssize_t LCount = ReceiveBefore(LBuffer, sizeof LBuffer, LDeadline);
      if (LCount <= 0) {
        return false;
      }
      LTotal += static_cast<std::size_t>(LCount);
    }
    return true;
  }

  // The next close sends a reset instead of an orderly end (SO_LINGER with a zero time).
  void ResetOnClose() {
    const linger LLinger{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &LLinger, sizeof LLinger);
  }

  void Close() {
    if (FSocket >= 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }

private:
  static constexpr ssize_t ReceiveTimedOut = -2;

  bool ConnectWithin(std::uint16_t APort, int AWaitMs) {
    const int LFlags = ::fcntl(FSocket, F_GETFL);
    ::fcntl(FSocket, F_SETFL, LFlags | O_NONBLOCK);
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_port = htons(APort);
    LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool LConnected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
    if (!LConnected && errno == EINPROGRESS) {
      pollfd LPoll{FSocket, POLLOUT, 0};
      int LError = 0;
      socklen_t LLength = sizeof LError;
      LConnected = ::poll(&LPoll, 1, AWaitMs) == 1 &&
                   ::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &LError, &LLength) == 0 && LError == 0;
    }
    ::fcntl(FSocket, F_SETFL, LFlags);
    return LConnected;
  }

  // Bytes read; 0 at the end of the stream; -1 on a reset; ReceiveTimedOut after the deadline.
  ssize_t ReceiveBefore(char* ABuffer, std::size_t ASize, std::chrono::steady_clock::time_point ADeadline) {
    for (;;) {
      const auto LLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now()).count();
      pollfd LPoll{FSocket, POLLIN, 0};
      const int LReady = LLeft > 0 ? ::poll(&LPoll, 1, static_cast<int>(LLeft)) : 0;
      if (LReady < 0 && errno == EINTR) {
        continue;
      }
      if (LReady <= 0) {
        return ReceiveTimedOut;
      }
      const ssize_t LCount = ::recv(FSocket, ABuffer, ASize, 0);
      return LCount < 0 ? -1 : LCount;
    }
  }

  int FSocket = -1;
};

// Connects, sends ARequest and reads the answer until the server closes the connection.
inline TReply Exchange(std::uint16_t APort, std::string_view ARequest, int AWaitMs = TRawClient::DefaultWaitMs) {
  TRawClient LClient(APort, AWaitMs);
  if (!LClient.Connected()) {
    return TReply{{}, TReadEnd::NotConnected};
  }
  LClient.Send(ARequest);
  return LClient.ReadUntilClose(AWaitMs);
}

}  // namespace stress
