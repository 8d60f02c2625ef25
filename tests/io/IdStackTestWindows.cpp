// SPDX-License-Identifier: Apache-2.0
#include "io/IdException.h"
#include "io/IdSocketHandle.h"
#include "io/IdStack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Runs the Windows socket code against real connections on the loopback address. TStackUser holds
// a stack for tests that call it directly, while TConnected joins a listening handle, a raw
// Winsock client and the accepted handle. The tests then compare error numbers and texts, exchange
// bytes, or block a call in a second thread and close its handle from the first. This limit bounds
// the waits for those threads, so a call that hangs is reported as a failure.
constexpr auto CGenerous = std::chrono::seconds(10);

// The stack for one test, with Winsock started for its life.
struct TStackUser {
  TStackUser() { TIdStack::IncUsage(); }
  ~TStackUser() { TIdStack::DecUsage(); }
  // There is no null check, because the usage taken in the constructor keeps the shared stack
  // alive as long as this object.
  TIdStack& Stack() const { return *TIdStack::SharedStack(); }
};

// A raw Winsock client on 127.0.0.1.
class TClient {
public:
  explicit TClient(std::uint16_t APort) : FSocket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in LAddr{};
    LAddr.sin_family = AF_INET;
    LAddr.sin_port = htons(APort);
    LAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Failure is thrown because the returning assertions of GoogleTest cannot be used in a
    // constructor.
    if (FSocket == INVALID_SOCKET || ::connect(FSocket, reinterpret_cast<sockaddr*>(&LAddr), sizeof LAddr) != 0) {
      throw std::runtime_error("no connection to the listener");
    }
  }
  ~TClient() {
    if (FSocket != INVALID_SOCKET) ::closesocket(FSocket);
  }
  void Write(const std::string& AText) {
    // A failed assertion here leaves only Write; the calling test goes on.
    ASSERT_EQ(::send(FSocket, AText.data(), static_cast<int>(AText.size()), 0), static_cast<int>(AText.size()));
  }
  std::string Read(int ACount) {
    std::string LText(static_cast<std::size_t>(ACount), '\0');
    int LDone = 0;
    // TCP may deliver the bytes in pieces, so reading goes on until ACount have come. A result of
    // 0 is an orderly close and a negative one an error; both end the loop, and the text is cut to
    // what arrived.
    while (LDone < ACount) {
      const int LGot = ::recv(FSocket, LText.data() + LDone, ACount - LDone, 0);
      if (LGot <= 0) break;
      LDone += LGot;
    }
    LText.resize(static_cast<std::size_t>(LDone));
    return LText;
  }
  // Closes with a reset instead of an orderly end.
  void Abort() {
    // Lingering switched on with a time of 0 makes closesocket drop unsent data and send a reset.
    const linger LLinger{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&LLinger), sizeof LLinger);
    ::closesocket(FSocket);
    // Marks the socket as closed, so that the destructor does not close the same handle a second
    // time.
    FSocket = INVALID_SOCKET;
  }

private:
  SOCKET FSocket;
};

// A listener on 127.0.0.1 with one accepted connection from a raw client.
struct TConnected {
  TConnected() {
    Listener.SetIP(u"127.0.0.1");
    // Port 0 lets the system pick a free port, so Port() is read only after Bind, when the client
    // needs it.
    Listener.SetPort(0);
    Listener.AllocateSocket();
    Listener.Bind();
    Listener.Listen(15);
    // The connect completes once the system has queued the connection on the listening socket, so
    // one thread can connect first and accept afterwards.
    Client = std::make_unique<TClient>(Listener.Port());
    // Accept answers at once when nothing is queued, so Select first waits for the connection to
    // arrive.
    if (!Listener.Select(10000) || !Server.Accept(Listener)) {
      throw std::runtime_error("no connection accepted");
    }
  }
  // Members are destroyed in reverse order: the client closes first, then the accepted handle, and
  // the listener last.
  TIdSocketHandle Listener;
  TIdSocketHandle Server;
  std::unique_ptr<TClient> Client;
};

}  // namespace

TEST(IdStackWindows, ErrorsAreWinsockNumbersWithTheirTexts) {
  TStackUser LUser;
  struct TCase {
    int Error;
    String Text;
  };
  // The numbers are written out as Winsock's own, because the Windows errno.h gives names such as
  // ECONNRESET other values. The last row has no text, so its message ends after the line break.
  const TCase LCases[] = {
      {10054, u"Connection reset by peer."},
      {10053, u"Software caused connection abort."},
      {10058, u"Cannot send or receive after socket is closed."},
      {10048, u"Address already in use."},
      {10066, u"Directory not empty"},
      {10101, u""},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Error);
    try {
      LUser.Stack().RaiseSocketError(LCase.Error);
    } catch (const EIdNotASocket&) {
      ADD_FAILURE() << "not-a-socket raised for another error";
    } catch (const EIdSocketError& E) {
      EXPECT_EQ(E.LastError(), LCase.Error);
      EXPECT_EQ(E.Message(), u"Socket Error # " + IntToStr(LCase.Error) + u"\r\n" + LCase.Text);
    }
  }
  EXPECT_THROW(LUser.Stack().RaiseSocketError(10038), EIdNotASocket);
  // The errors that end a connection without a report.
  EXPECT_EQ(Id_WSAECONNABORTED, 10053);
  EXPECT_EQ(Id_WSAECONNRESET, 10054);
  EXPECT_EQ(Id_WSAESHUTDOWN, 10058);

  // Winsock keeps the last error per thread, and any Winsock call in between could replace it, so
  // it is set directly before each check.
  WSASetLastError(WSAEINVAL);
  EXPECT_EQ(LUser.Stack().CheckForSocketError(Id_SOCKET_ERROR, {WSAEWOULDBLOCK, WSAEINVAL}), WSAEINVAL);
  WSASetLastError(WSAECONNRESET);
  EXPECT_THROW(LUser.Stack().CheckForSocketError(Id_SOCKET_ERROR, {WSAEINVAL}), EIdSocketError);
}

TEST(IdStackWindows, UsageCountStartsWinsockAndTheProtocolListShowsIPv6) {
  {
    TStackUser LUser;
    // Winsock answers only between the first user's start and the last user's end.
    const SOCKET LSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(LSocket, INVALID_SOCKET);
    ::closesocket(LSocket);
    const SOCKET LSocket6 = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    // The expected answer comes from trying to create an IPv6 socket, so the test holds on
    // machines with and without IPv6.
    EXPECT_EQ(LUser.Stack().SupportsIPv6(), LSocket6 != INVALID_SOCKET);
    if (LSocket6 != INVALID_SOCKET) ::closesocket(LSocket6);
  }
  // The inner block has ended the only user by now, so the stack must be gone.
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
}

TEST(IdStackWindows, AcceptsOnLoopbackAndExchangesBytes) {
  TConnected LConn;
  EXPECT_NE(LConn.Listener.Port(), 0);
  EXPECT_EQ(LConn.Server.PeerIP(), u"127.0.0.1");
  EXPECT_EQ(LConn.Server.SocketType(), Id_SOCK_STREAM);
  LConn.Client->Write("ping");
  ASSERT_TRUE(LConn.Server.Readable(10000));
  TIdBytes LBuffer(4);
  EXPECT_EQ(LConn.Server.Receive(LBuffer), 4);
  EXPECT_EQ(std::string(LBuffer.begin(), LBuffer.end()), "ping");
  EXPECT_EQ(LConn.Server.Send(TIdBytes{'p', 'o', 'n', 'g'}), 4);
  EXPECT_EQ(LConn.Client->Read(4), "pong");
}

// A close does not end an accept that is already blocked here, so a listening socket never
// blocks: its listener waits in Select, which the close ends, and an accept with nothing
// queued answers at once.
TEST(IdStackWindows, AnAcceptWithNothingQueuedAnswersAtOnce) {
  // The setup has already accepted its only client, so the listener's queue is empty here.
  TConnected LConn;
  TIdSocketHandle LNext;
  auto LAccept = std::async(std::launch::async, [&] { return LNext.Accept(LConn.Listener); });
  ASSERT_EQ(LAccept.wait_for(CGenerous), std::future_status::ready) << "the accept blocked";
  EXPECT_FALSE(LAccept.get());
  // An accept that finds nothing must leave the handle without a socket.
  EXPECT_FALSE(LNext.HandleAllocated());
}

TEST(IdStackWindows, CloseFromAnotherThreadWakesABlockedCall) {
  struct TCase {
    const char* Name;
    bool OnListener;
    std::function<void(TConnected&)> Block;
  };
  // None of these calls can finish by itself: the client sends nothing, and the listener gets no
  // second connection.
  const TCase LCases[] = {
      {"wait on a connection", false, [](TConnected& C) { C.Server.Readable(-1); }},
      {"receive on a connection", false,
       [](TConnected& C) {
         TIdBytes LBuffer(16);
         C.Server.Receive(LBuffer);
       }},
      {"wait on a listener", true, [](TConnected& C) { C.Listener.Select(-2); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TConnected LConn;
    TIdSocketHandle& LHandle = LCase.OnListener ? LConn.Listener : LConn.Server;
    auto LBlocked = std::async(std::launch::async, [&] {
      try {
        LCase.Block(LConn);
      } catch (const EIdException&) {
        // Ending with a failure is as good as ending with readability.
      }
    });
    // Still running after 100 ms means the call has had time to block. Closing earlier could end
    // the handle before the call began, and no wake-up would be tested.
    EXPECT_EQ(LBlocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    LHandle.CloseSocket();
    // The future from std::async waits for its thread when destroyed, so leaving the test with the
    // call still blocked would hang the whole run.
    if (LBlocked.wait_for(CGenerous) != std::future_status::ready) {
      ADD_FAILURE() << "the close did not wake the blocked call";
      std::abort();  // a thread stays blocked on a handle that is going away
    }
    EXPECT_FALSE(LHandle.HandleAllocated());
  }
}
