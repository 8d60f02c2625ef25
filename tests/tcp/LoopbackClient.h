#pragma once
// Plain POSIX clients for the server tests, and a look at the process's own threads and
// descriptors. Everything waits with a generous bound, never for ever.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

constexpr int WaitMs = 10000;

// A connected client socket, closed on scope exit.
class TClient {
public:
  // AIP is "127.0.0.1" or "::1".
  TClient(const char* AIP, std::uint16_t APort) {
    const bool LIPv6 = std::strchr(AIP, ':') != nullptr;
    FSocket = ::socket(LIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (FSocket < 0) {
      return;
    }
    int LResult;
    if (LIPv6) {
      sockaddr_in6 LAddress{};
      LAddress.sin6_family = AF_INET6;
      LAddress.sin6_port = htons(APort);
      ::inet_pton(AF_INET6, AIP, &LAddress.sin6_addr);
      LResult = ::connect(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress);
    } else {
      sockaddr_in LAddress{};
      LAddress.sin_family = AF_INET;
      LAddress.sin_port = htons(APort);
      ::inet_pton(AF_INET, AIP, &LAddress.sin_addr);
      LResult = ::connect(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress);
    }
    if (LResult != 0) {
      Close();
    }
  }
  ~TClient() { Close(); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  bool Connected() const { return FSocket >= 0; }
  void Close() {
    if (FSocket >= 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }

  bool Send(const std::string& AData) {
    return ::send(FSocket, AData.data(), AData.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(AData.size());
  }

  // One line without its CR LF; none when the server closed first or nothing came in time.
  std::optional<std::string> ReadLine(int ATimeoutMs = WaitMs) {
    const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
      const auto LEnd = FPending.find('\n');
      if (LEnd != std::string::npos) {
        std::string LLine = FPending.substr(0, LEnd);
        FPending.erase(0, LEnd + 1);
        if (!LLine.empty() && LLine.back() == '\r') {
          LLine.pop_back();
        }
        return LLine;
      }
      char LBuffer[4096];
      const int LCount = Receive(LBuffer, sizeof LBuffer, LDeadline);
      if (LCount <= 0) {
        return std::nullopt;
      }
      FPending.append(LBuffer, static_cast<std::size_t>(LCount));
    }
  }

  // True when the server closed the connection (end of stream or reset) in time.
  bool WaitClosed(int ATimeoutMs = WaitMs) {
    const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    char LBuffer[256];
    for (;;) {
      const int LCount = Receive(LBuffer, sizeof LBuffer, LDeadline);
      if (LCount == 0) {
        return true;
      }
      if (LCount < 0) {
        return LCount == -1;
      }
    }
  }

private:
  // Bytes read; 0 at the end of the stream; -1 after a reset; -2 on time-out.
  int Receive(char* ABuffer, std::size_t ASize, std::chrono::steady_clock::time_point ADeadline) {
    const auto LLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now()).count();
    pollfd LPoll{FSocket, POLLIN, 0};
    if (LLeft <= 0 || ::poll(&LPoll, 1, static_cast<int>(LLeft)) <= 0) {
      return -2;
    }
    const ssize_t LCount = ::recv(FSocket, ABuffer, ASize, 0);
    return LCount < 0 ? -1 : static_cast<int>(LCount);
  }

  int FSocket = -1;
  std::string FPending;
};

// A TCP socket listening on the any-address of its family, on a port the system chose,
// with IPV6_V6ONLY for IPv6 so that it takes the port of that family only.
class TProbeListener {
public:
  explicit TProbeListener(bool AIPv6, std::uint16_t APort = 0) {
    FSocket = ::socket(AIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int LOn = 1;
    if (AIPv6) {
      ::setsockopt(FSocket, IPPROTO_IPV6, IPV6_V6ONLY, &LOn, sizeof LOn);
      sockaddr_in6 LAddress{};
      LAddress.sin6_family = AF_INET6;
      LAddress.sin6_port = htons(APort);
      LAddress.sin6_addr = in6addr_any;
      FListening = ::bind(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
    } else {
      sockaddr_in LAddress{};
      LAddress.sin_family = AF_INET;
      LAddress.sin_port = htons(APort);
      LAddress.sin_addr.s_addr = htonl(INADDR_ANY);
      FListening = ::bind(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
    }
    FListening = FListening && ::listen(FSocket, 4) == 0;
    sockaddr_storage LBound{};
    socklen_t LLength = sizeof LBound;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&LBound), &LLength);
    FPort = ntohs(AIPv6 ? reinterpret_cast<sockaddr_in6*>(&LBound)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&LBound)->sin_port);
  }
  ~TProbeListener() { Close(); }
  TProbeListener(const TProbeListener&) = delete;
  TProbeListener& operator=(const TProbeListener&) = delete;

  bool Listening() const { return FListening; }
  std::uint16_t Port() const { return FPort; }
  void Close() {
    if (FSocket >= 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }

private:
  int FSocket = -1;
  bool FListening = false;
  std::uint16_t FPort = 0;
};

inline int CountEntries(const char* ADirectory) {
  int LCount = 0;
  for ([[maybe_unused]] const auto& LEntry : std::filesystem::directory_iterator(ADirectory)) {
    ++LCount;
  }
  return LCount;
}

// Threads of this process.
// A sanitizer runtime may start a helper thread of its own at the first thread the process
// creates; counting only after that keeps before-and-after comparisons fair.
inline int ThreadCount() {
  static const bool LRuntimeSettled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)LRuntimeSettled;
  return CountEntries("/proc/self/task");
}
// Open descriptors of this process (the directory's own descriptor not counted).
inline int DescriptorCount() { return CountEntries("/proc/self/fd") - 1; }

// Polls until APredicate holds or ATimeoutMs passed; answers the last result.
inline bool WaitUntil(const std::function<bool()>& APredicate, int ATimeoutMs = WaitMs) {
  const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() >= LDeadline) {
      return APredicate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace loopback
