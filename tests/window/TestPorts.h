#pragma once
// Helpers for tests that press the window's button: a port that is free right now, and a
// catcher that closes an error report instead of leaving a modal box waiting for a person.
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
