#pragma once
// An HTTP server on a free loopback port for the length of a scope, a raw client that
// reads exactly what the server sent, and the request cycle over an in-memory connection.
#include "http/IdHTTPServer.h"
#include "io/IdIOHandlerMemory.h"
#include "tcp/IdTCPConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httptest {

constexpr int WaitMs = 10000;

// Listens on 127.0.0.1 on a port of the system's choosing; stopped on scope exit.
class TTestHTTPServer {
public:
  TTestHTTPServer() {
    TIdSocketHandle* LBinding = FServer.Bindings().Add();
    LBinding->SetIP(u"127.0.0.1");
    LBinding->SetPort(0);
  }
  ~TTestHTTPServer() { FServer.SetActive(false); }

  TIdHTTPServer& Server() { return FServer; }
  TIdHTTPServer* operator->() { return &FServer; }
  void Start() { FServer.SetActive(true); }
  std::uint16_t Port() const { return const_cast<TIdHTTPServer&>(FServer).Bindings().Items(0)->Port(); }

private:
  TIdHTTPServer FServer;
};

// A raw loopback client; every read waits at most WaitMs.
class TRawClient {
public:
  // ASourceIP: the client's own loopback address (any of 127.0.0.0/8).
  explicit TRawClient(std::uint16_t APort, const char* ASourceIP = nullptr) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (ASourceIP != nullptr) {
      sockaddr_in LSource{};
      LSource.sin_family = AF_INET;
      ::inet_pton(AF_INET, ASourceIP, &LSource.sin_addr);
      ::bind(FSocket, reinterpret_cast<sockaddr*>(&LSource), sizeof LSource);
    }
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_port = htons(APort);
    LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) != 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }
  ~TRawClient() { Close(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Connected() const { return FSocket >= 0; }
  bool Send(const std::string& AData) {
    return ::send(FSocket, AData.data(), AData.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(AData.size());
  }
  void Close() {
    if (FSocket >= 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger LLinger{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &LLinger, sizeof LLinger);
    Close();
  }

  // Everything until the server closes; none when it did not close in time.
  std::optional<std::string> ReadAll() {
    const auto LDeadline = Deadline();
    for (;;) {
      const int LCount = Receive(LDeadline);
      if (LCount == 0) {
        return std::exchange(FPending, std::string());
      }
      if (LCount < 0) {
        return std::nullopt;
      }
    }
  }

  // Exactly ACount bytes; none when they did not come in time.
  std::optional<std::string> ReadBytes(std::size_t ACount) {
    const auto LDeadline = Deadline();
    while (FPending.size() < ACount) {
      if (Receive(LDeadline) <= 0) {
        return std::nullopt;
      }
    }
    std::string LResult = FPending.substr(0, ACount);
    FPending.erase(0, ACount);
    return LResult;
  }

  // One response: the header block and as many body bytes as its Content-Length says.
  std::optional<std::string> ReadResponse() {
    const auto LDeadline = Deadline();
    std::size_t LEnd;
    while ((LEnd = FPending.find("\r\n\r\n")) == std::string::npos) {
      if (Receive(LDeadline) <= 0) {
        return std::nullopt;
      }
    }
    const std::string LHeader = FPending.substr(0, LEnd + 4);
    const std::string LName = "\r\nContent-Length: ";
    const auto LLength = LHeader.find(LName);
    return ReadBytes(LEnd + 4 + (LLength == std::string::npos ? 0 : std::stoul(LHeader.substr(LLength + LName.size()))));
  }

  // True when the server closed the connection in time, with nothing more sent.
  bool ClosedWithoutMore() {
    const auto LRest = ReadAll();
    return LRest.has_value() && LRest->empty();
  }

private:
  static std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  }
  // Bytes appended; 0 at the end of the stream; -1 on a reset or time-out.
  int Receive(std::chrono::steady_clock::time_point ADeadline) {
    const auto LLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now()).count();
    pollfd LPoll{FSocket, POLLIN, 0};
    if (LLeft <= 0 || ::poll(&LPoll, 1, static_cast<int>(LLeft)) <= 0) {
      return -1;
    }
    char LBuffer[65536];
    const ssize_t LCount = ::recv(FSocket, LBuffer, sizeof LBuffer, 0);
    if (LCount > 0) {
      FPending.append(LBuffer, static_cast<std::size_t>(LCount));
    }
    return LCount < 0 ? -1 : static_cast<int>(LCount);
  }

  int FSocket = -1;
  std::string FPending;
};

// Sends one request on a new connection and answers everything up to the server's close.
inline std::string Exchange(std::uint16_t APort, const std::string& ARequest) {
  TRawClient LClient(APort);
  if (!LClient.Connected() || !LClient.Send(ARequest)) {
    return "(no connection)";
  }
  return LClient.ReadAll().value_or("(no close)");
}

// Sun, 06 Nov 1994 08:49:37 GMT
inline bool IsHttpDate(const std::string& AText) {
  const std::string LForm = "Aaa, 00 Aaa 0000 00:00:00 GMT";
  if (AText.size() != LForm.size() || AText.substr(25) != " GMT") {
    return false;
  }
  for (std::size_t I = 0; I < 25; ++I) {
    const unsigned char C = static_cast<unsigned char>(AText[I]);
    const bool LFits = LForm[I] == '0' ? std::isdigit(C) != 0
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

// Polls until APredicate holds or WaitMs passed; answers the last result.
inline bool WaitUntil(const std::function<bool()>& APredicate) {
  const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() >= LDeadline) {
      return APredicate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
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
