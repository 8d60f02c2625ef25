#pragma once
// Helpers for tests that press the window's button: a port that is free right now, a way to
// hold a port or try one, and a catcher that closes an error report instead of leaving a
// modal box waiting for a person.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The window draws its port at random; other tests running at the same time may hold it.
inline std::uint16_t FreeLoopbackPort() {
  const int LSocket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in LAddress{};
  LAddress.sin_family = AF_INET;
  LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t LLength = sizeof LAddress;
  ::bind(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress);
  ::getsockname(LSocket, reinterpret_cast<sockaddr*>(&LAddress), &LLength);
  ::close(LSocket);
  return ntohs(LAddress.sin_port);
}

inline bool CanConnect(const char* AAddress, int AFamily, std::uint16_t APort) {
  const int LSocket = socket(AFamily, SOCK_STREAM, 0);
  bool LConnected = false;
  if (AFamily == AF_INET) {
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_port = htons(APort);
    inet_pton(AF_INET, AAddress, &LAddress.sin_addr);
    LConnected = ::connect(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
  } else {
    sockaddr_in6 LAddress{};
    LAddress.sin6_family = AF_INET6;
    LAddress.sin6_port = htons(APort);
    inet_pton(AF_INET6, AAddress, &LAddress.sin6_addr);
    LConnected = ::connect(LSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0;
  }
  ::close(LSocket);
  return LConnected;
}

// A listener on 127.0.0.1 that keeps the port busy while it lives.
class TPortBlocker {
public:
  explicit TPortBlocker(std::uint16_t APort) : FSocket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_port = htons(APort);
    LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FBound = ::bind(FSocket, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress) == 0 && ::listen(FSocket, 1) == 0;
  }
  ~TPortBlocker() { ::close(FSocket); }
  TPortBlocker(const TPortBlocker&) = delete;
  TPortBlocker& operator=(const TPortBlocker&) = delete;
  bool Bound() const { return FBound; }

private:
  int FSocket;
  bool FBound = false;
};

// While it lives, every error report that opens is closed and its text kept.
class TErrorReportCatcher {
public:
  TErrorReportCatcher() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (auto* LBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        FReported << LBox->text();
        LBox->accept();
      }
    });
    FTimer.start(50);
  }
  const QStringList& Reported() const { return FReported; }

private:
  QTimer FTimer;
  QStringList FReported;
};
