// SPDX-License-Identifier: Apache-2.0
#include "io/IdException.h"
#include "io/IdSocketHandle.h"
#include "support/RawClient.h"
#include "support/ThreadStatePosix.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An upper bound for waits on other threads; a passing run returns as soon as they finish, so its
// size costs nothing.
constexpr auto CGenerous = std::chrono::seconds(10);

using support::TRawClient;

// Nothing more came before the other side ended the stream, in order or with a reset.
bool EndsWithoutMore(TRawClient& AClient) {
  const support::TReply LReply = AClient.ReadUntilClose();
  return LReply.ServerClosed() && LReply.Bytes.empty();
}

// Creating an IPv6 socket can succeed on a system without an IPv6 loopback address, so the probe
// also binds to it. The zeroed address structure leaves the port at 0, which lets the system pick
// one and avoids a clash with a port in use.
bool HasIPv6Loopback() {
  const int LSocket = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (LSocket < 0) {
    return false;
  }
  sockaddr_in6 LAddr{};
  LAddr.sin6_family = AF_INET6;
  LAddr.sin6_addr = in6addr_loopback;
  const bool LResult = ::bind(LSocket, reinterpret_cast<sockaddr*>(&LAddr), sizeof(LAddr)) == 0;
  ::close(LSocket);
  return LResult;
}

// The handle reports IPv6 addresses with all eight groups written out, so comparisons need this
// form, while the raw client takes the short one.
String LoopbackOf(TIdIPVersion AIPVersion) { return AIPVersion == Id_IPv4 ? u"127.0.0.1" : u"0:0:0:0:0:0:0:1"; }

// Version, address and port come before AllocateSocket and Bind because those use them, and the
// version cannot be changed to another once a socket exists. With port 0 the system chooses, and
// VListener.Port() returns the real number after the bind.
void StartListening(TIdSocketHandle& VListener, TIdIPVersion AIPVersion, const String& AIP, std::uint16_t APort = 0) {
  VListener.SetIPVersion(AIPVersion);
  VListener.SetIP(AIP);
  VListener.SetPort(APort);
  VListener.AllocateSocket();
  VListener.Bind();
  VListener.Listen(15);
}

// A listener on loopback with one accepted connection from a raw client.
struct TConnected {
  // One thread is enough for both sides: the system completes the client's connect from the listen
  // queue before Accept is called. The client must come after StartListening, since only then is
  // the port known.
  explicit TConnected(TIdIPVersion AIPVersion = Id_IPv4) {
    StartListening(Listener, AIPVersion, LoopbackOf(AIPVersion));
    Client = std::make_unique<TRawClient>(Listener.Port(),
                                          support::TClientOptions{.IP = AIPVersion == Id_IPv4 ? "127.0.0.1" : "::1"});
    // Throws because a constructor cannot use the ASSERT macros, which return from the function.
    // Select bounds the wait, so Accept is not left blocking when no client came.
    if (!Client->Connected() || !Listener.Select(10000) || !Server.Accept(Listener)) {
      throw std::runtime_error("no connection accepted");
    }
  }
  TIdSocketHandle Listener;
  TIdSocketHandle Server;
  std::unique_ptr<TRawClient> Client;
};

// Turns the outcome into text, "(bound)" on success, so that one comparison covers both success
// and the exact message. Exceptions of unrelated types pass through and fail the test.
String BindError(TIdSocketHandle& AHandle) {
  try {
    AHandle.Bind();
  } catch (const EIdSocketHandleError& E) {
    return E.Message();
  }
  return u"(bound)";
}

// Tells only that the number is in use in this process, not that it still belongs to the same
// socket.
bool DescriptorOpen(int ASocket) { return ::fcntl(ASocket, F_GETFD) != -1; }

}  // namespace

class IdSocketHandleByVersion : public ::testing::TestWithParam<TIdIPVersion> {
protected:
  // A skip in SetUp also keeps the test body from running, so the IPv6 variants do not fail on
  // systems without that loopback.
  void SetUp() override {
    if (GetParam() == Id_IPv6 && !HasIPv6Loopback()) {
      GTEST_SKIP() << "no IPv6 loopback on this system";
    }
  }
};

TEST_P(IdSocketHandleByVersion, AcceptsOnLoopbackAndExchangesBytes) {
  const TIdIPVersion LVersion = GetParam();
  TConnected LConn(LVersion);
  EXPECT_NE(LConn.Listener.Port(), 0);
  EXPECT_EQ(LConn.Listener.IP(), LoopbackOf(LVersion));
  EXPECT_EQ(LConn.Server.IPVersion(), LVersion);
  EXPECT_EQ(LConn.Server.IP(), LoopbackOf(LVersion));
  EXPECT_EQ(LConn.Server.Port(), LConn.Listener.Port());
  EXPECT_EQ(LConn.Server.PeerIP(), LoopbackOf(LVersion));
  EXPECT_EQ(LConn.Server.PeerPort(), LConn.Client->LocalPort());
  EXPECT_EQ(LConn.Server.SocketType(), Id_SOCK_STREAM);

  // The callback receives the live descriptor and its result is passed back, which lets the test
  // compare it with Handle().
  const auto LSeen = LConn.Server.CallWithHandle([](TIdStackSocketHandle ASocket) { return std::int64_t(ASocket); });
  EXPECT_EQ(LSeen, LConn.Server.Handle());

  ASSERT_TRUE(LConn.Client->Send("hello"));
  ASSERT_TRUE(LConn.Server.Readable(10000));
  TIdBytes LBuffer(16);
  ASSERT_EQ(LConn.Server.Receive(LBuffer), 5);
  // Only the first 5 of the 16 bytes are compared, because Receive reports by its result how much
  // of the buffer it filled.
  EXPECT_EQ(std::string(LBuffer.begin(), LBuffer.begin() + 5), "hello");

  const TIdBytes LOut = {'h', 'e', 'l', 'l', 'o'};
  // The offset comes before the length here, the reverse of the handler's Write. Offset 1 with
  // length 3 is "ell"; offset 4 without a length runs to the end and adds "o".
  EXPECT_EQ(LConn.Server.Send(LOut, 1, 3), 3);
  EXPECT_EQ(LConn.Server.Send(LOut, 4), 1);
  EXPECT_EQ(LConn.Client->ReadBytes(4).value_or("(none)"), "ello");
  // Nothing to send: no system call, no error.
  EXPECT_EQ(LConn.Server.Send(LOut, 5), 0);
  // An offset beyond the 5 bytes counts as nothing to send, just like an offset exactly at the
  // end.
  EXPECT_EQ(LConn.Server.Send(LOut, 9), 0);
  EXPECT_EQ(LConn.Server.Send(LOut, 0, 0), 0);

  LConn.Client->Close();
  ASSERT_TRUE(LConn.Server.Readable(10000));
  // An orderly close makes the socket readable, and the receive then returns 0 instead of raising.
  EXPECT_EQ(LConn.Server.Receive(LBuffer), 0);
}

// Address reuse helps with leftovers of old connections but must not let a second socket take a
// port that is being listened on, so all three settings have to fail in Bind.
TEST_P(IdSocketHandleByVersion, PortWithListenerCannotBeBoundAgain) {
  const TIdIPVersion LVersion = GetParam();
  TIdSocketHandle LFirst;
  StartListening(LFirst, LVersion, LoopbackOf(LVersion));
  for (TIdReuseSocket LReuse : {rsOSDependent, rsTrue, rsFalse}) {
    TIdSocketHandle LSecond;
    LSecond.SetIPVersion(LVersion);
    LSecond.SetIP(LoopbackOf(LVersion));
    LSecond.SetPort(LFirst.Port());
    LSecond.SetReuseSocket(LReuse);
    LSecond.AllocateSocket();
    EXPECT_EQ(BindError(LSecond), u"Could not bind socket. Address and port are already in use.");
    // A failed bind leaves the socket for the caller to close.
    EXPECT_TRUE(LSecond.HandleAllocated());
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, IdSocketHandleByVersion, ::testing::Values(Id_IPv4, Id_IPv6),
                         [](const auto& AInfo) { return AInfo.param == Id_IPv4 ? "IPv4" : "IPv6"; });

// Works only if the IPv6 socket is limited to IPv6. A socket that also took IPv4 traffic would
// claim the port for both families and collide with the first listener.
TEST(IdSocketHandle, AnyAddressBindingsOfOnePortCoexist) {
  TIdSocketHandle LIPv4;
  StartListening(LIPv4, Id_IPv4, u"");
  EXPECT_EQ(LIPv4.IP(), u"0.0.0.0");
  if (!HasIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 on this system";
  }
  TIdSocketHandle LIPv6;
  StartListening(LIPv6, Id_IPv6, u"", LIPv4.Port());
  EXPECT_EQ(LIPv6.IP(), u"0:0:0:0:0:0:0:0");
  EXPECT_EQ(LIPv6.Port(), LIPv4.Port());

  // Each family's client reaches its own listener.
  TRawClient LClient4(LIPv4.Port());
  TRawClient LClient6(LIPv4.Port(), {.IP = "::1"});
  ASSERT_TRUE(LClient4.Connected());
  ASSERT_TRUE(LClient6.Connected());
  TIdSocketHandle LServer4;
  TIdSocketHandle LServer6;
  ASSERT_TRUE(LIPv4.Select(10000));
  ASSERT_TRUE(LServer4.Accept(LIPv4));
  ASSERT_TRUE(LIPv6.Select(10000));
  ASSERT_TRUE(LServer6.Accept(LIPv6));
  EXPECT_EQ(LServer4.PeerIP(), u"127.0.0.1");
  EXPECT_EQ(LServer6.PeerIP(), u"0:0:0:0:0:0:0:1");
}

// A port whose last connection is in TIME_WAIT binds again with the usual server setting
// (address reuse on), and not with reuse off.
TEST(IdSocketHandle, ReusePolicyDecidesRebindOfPortInTimeWait) {
  for (TIdReuseSocket LReuse : {rsOSDependent, rsTrue, rsFalse}) {
    SCOPED_TRACE(int(LReuse));
    // Kept outside the block because the listener and both ends of the connection are gone when it
    // closes. What then still holds the port is the finished connection alone.
    std::uint16_t LPort;
    {
      TConnected LConn;
      LPort = LConn.Listener.Port();
      // The server closes first, so its side of the connection waits in TIME_WAIT.
      LConn.Server.CloseSocket();
      EXPECT_TRUE(EndsWithoutMore(*LConn.Client));
    }
    TIdSocketHandle LAgain;
    LAgain.SetIP(u"127.0.0.1");
    LAgain.SetPort(LPort);
    LAgain.SetReuseSocket(LReuse);
    LAgain.AllocateSocket();
    // The setting that depends on the system behaves like rsTrue here, so rsFalse is the one case
    // that has to fail.
    if (LReuse == rsFalse) {
      EXPECT_EQ(BindError(LAgain), u"Could not bind socket. Address and port are already in use.");
    } else {
      EXPECT_EQ(BindError(LAgain), u"(bound)");
      EXPECT_EQ(LAgain.Port(), LPort);
    }
  }
}

// The first text is no address at all, the second belongs to a range reserved for documentation
// and so to no local interface. Both give the same message as a port in use, so callers cannot
// tell the causes apart by the text.
TEST(IdSocketHandle, UnreadableOrForeignAddressGivesTheBindMessage) {
  for (const String LIP : {u"no.such.address", u"192.0.2.1"}) {
    TIdSocketHandle LHandle;
    LHandle.SetIP(LIP);
    LHandle.AllocateSocket();
    EXPECT_EQ(BindError(LHandle), u"Could not bind socket. Address and port are already in use.");
  }
}

TEST(IdSocketHandle, ClientPortRange) {
  TIdSocketHandle LReversed;
  LReversed.SetClientPortMin(5002);
  LReversed.SetClientPortMax(5000);
  LReversed.AllocateSocket();
  // Minimum above maximum is reported as a range error of its own, before any port is tried.
  EXPECT_EQ(BindError(LReversed), u"Invalid Port Range (5002 - 5000)");

  TIdSocketHandle LTaken;
  StartListening(LTaken, Id_IPv4, u"127.0.0.1");
  TIdSocketHandle LInTakenRange;
  LInTakenRange.SetIP(u"127.0.0.1");
  // Equal ends make a range of one port, and the listener holds it, so every candidate fails and
  // the range appears in the message.
  LInTakenRange.SetClientPortMin(LTaken.Port());
  LInTakenRange.SetClientPortMax(LTaken.Port());
  LInTakenRange.AllocateSocket();
  const String LPort = IntToStr(LTaken.Port());
  EXPECT_EQ(BindError(LInTakenRange), u"Can not bind in port range (" + LPort + u" - " + LPort + u")");

  // One end 0: the system picks the port.
  TIdSocketHandle LOneEnd;
  LOneEnd.SetIP(u"127.0.0.1");
  LOneEnd.SetClientPortMax(LTaken.Port());
  LOneEnd.AllocateSocket();
  LOneEnd.Bind();
  EXPECT_NE(LOneEnd.Port(), 0);
  // LTaken still listens on its port, so a system-chosen port must differ from it. It also shows
  // that the single end given was not used as the port.
  EXPECT_NE(LOneEnd.Port(), LTaken.Port());
}

TEST(IdSocketHandle, PeerResetRaisesSocketErrorWithResetText) {
  TConnected LConn;
  LConn.Client->Reset();
  // A reset makes the socket readable too; the error itself appears only in the receive that
  // follows.
  ASSERT_TRUE(LConn.Server.Readable(10000));
  TIdBytes LBuffer(16);
  try {
    LConn.Server.Receive(LBuffer);
    FAIL() << "receive after a reset succeeded";
  } catch (const EIdSocketError& E) {
    EXPECT_EQ(E.LastError(), ECONNRESET);
    EXPECT_EQ(E.Message(), u"Socket Error # " + IntToStr(ECONNRESET) + u"\r\nConnection reset by peer.");
  }
}

// A thread that waits without a time limit must come back when another thread closes the handle.
// Each case checks first that the thread really is blocked, because a close that came earlier
// would prove nothing.
TEST(IdSocketHandle, CloseFromAnotherThreadWakesBlockedWait) {
  struct TCase {
    const char* Name;
    bool OnListener;
    std::function<void(TIdSocketHandle&)> Block;
  };
  const TCase LCases[] = {
      {"wait on a connection", false, [](TIdSocketHandle& H) { H.Readable(-1); }},
      {"receive on a connection", false,
       [](TIdSocketHandle& H) {
         TIdBytes LBuffer(16);
         H.Receive(LBuffer);
       }},
      {"wait on a listener", true, [](TIdSocketHandle& H) { H.Select(-2); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TConnected LConn;
    TIdSocketHandle& LHandle = LCase.OnListener ? LConn.Listener : LConn.Server;
    // Saved now because Handle() is invalid after the close, and the check on the released
    // descriptor needs the old number.
    const int LSocket = LHandle.Handle();
    // Stays 0 until the other thread has stored its id, which WaitUntilBlocked needs to look at
    // the right thread.
    std::atomic<int> LWaiter{0};
    auto LBlocked = std::async(std::launch::async, [&] {
      LWaiter = support::SystemThreadId();
      try {
        LCase.Block(LHandle);
      } catch (const EIdException&) {
        // Ending with a failure is as good as ending with readability.
      }
    });
    EXPECT_TRUE(support::WaitUntil([&] { return LWaiter != 0; }));
    EXPECT_TRUE(support::WaitUntilBlocked(LWaiter));
    // A zero wait that times out confirms that the call has not already returned.
    EXPECT_EQ(LBlocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    LHandle.CloseSocket();
    // The future of std::async joins its thread when destroyed, so a call that stays blocked would
    // hang the whole run. Sending a byte wakes the connection cases and a new client wakes the
    // listener case.
    if (LBlocked.wait_for(CGenerous) != std::future_status::ready) {
      ADD_FAILURE() << "the close did not wake the blocked call";
      // Wake it the ordinary way so that the test ends.
      LConn.Client->Send("x");
      TRawClient LWaker(LConn.Listener.Port());
      support::ResultWithin(LBlocked);
      continue;
    }
    EXPECT_FALSE(LHandle.HandleAllocated());
    // The last call out of the socket released its descriptor.
    EXPECT_FALSE(DescriptorOpen(LSocket));
  }
}

// Descriptor numbers are reused, so a handle that kept its old number after the close could act on
// a foreign socket. Every call after CloseSocket has to stop in the handle itself.
TEST(IdSocketHandle, ClosedHandleNeverTouchesAReusedDescriptor) {
  TConnected LConn;
  const int LOld = LConn.Server.Handle();
  LConn.Server.CloseSocket();
  // A second close is allowed and does nothing, which callers that close on several paths rely on.
  LConn.Server.CloseSocket();
  EXPECT_EQ(LConn.Server.Handle(), Id_INVALID_SOCKET);
  EXPECT_EQ(LConn.Server.SocketType(), 0);

  // Another socket now carries the old number; it is not connected, so any call that
  // reached it would fail with a different error.
  const int LNewcomer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(LNewcomer, 0);
  // The system hands out the lowest free number, so the newcomer often gets the old one by itself.
  // If it did not, dup2 puts it there, and the spare number is closed.
  if (LNewcomer != LOld) {
    ASSERT_EQ(::dup2(LNewcomer, LOld), LOld);
    ::close(LNewcomer);
  }
  const TIdBytes LOut = {'x'};
  TIdBytes LIn(4);
  EXPECT_THROW(LConn.Server.Send(LOut), EIdNotASocket);
  EXPECT_THROW(LConn.Server.Receive(LIn), EIdNotASocket);
  EXPECT_THROW(LConn.Server.Select(0), EIdNotASocket);
  // Readable reports a closed handle as a closed connection, unlike the other calls, which raise
  // EIdNotASocket.
  EXPECT_THROW(LConn.Server.Readable(0), EIdConnClosedGracefully);
  EXPECT_THROW(LConn.Server.CallWithHandle([](TIdStackSocketHandle) { return std::int64_t(0); }), EIdNotASocket);
  // The newcomer is still open, so neither the repeated close nor the failed calls closed it.
  EXPECT_TRUE(DescriptorOpen(LOld));
  ::close(LOld);
}

// Four threads close the same handle at once, over 20 rounds to vary the timing. All must return,
// and the client must see the stream end with no data.
TEST(IdSocketHandle, ConcurrentClosersCloseOnce) {
  for (int LRound = 0; LRound < 20; ++LRound) {
    TConnected LConn;
    // Declared after LConn and therefore destroyed first: the futures wait for their threads,
    // which use LConn by reference, even when an assertion leaves the test early.
    std::vector<std::future<void>> LClosers;
    for (int I = 0; I < 4; ++I) {
      LClosers.push_back(std::async(std::launch::async, [&] { LConn.Server.CloseSocket(); }));
    }
    for (auto& LCloser : LClosers) {
      ASSERT_EQ(LCloser.wait_for(CGenerous), std::future_status::ready);
    }
    EXPECT_FALSE(LConn.Server.HandleAllocated());
    EXPECT_TRUE(EndsWithoutMore(*LConn.Client));
  }
}

TEST(IdSocketHandle, IPVersionChangesOnlyWithoutSocket) {
  TIdSocketHandle LHandle;
  LHandle.SetIPVersion(Id_IPv6);
  EXPECT_EQ(LHandle.IPVersion(), Id_IPv6);
  LHandle.SetIPVersion(Id_IPv4);
  LHandle.AllocateSocket();
  // Setting the version it already has is accepted with an open socket; only a real change raises.
  // After CloseSocket the change is possible again.
  LHandle.SetIPVersion(Id_IPv4);
  try {
    LHandle.SetIPVersion(Id_IPv6);
    FAIL() << "changed while a socket is open";
  } catch (const EIdCannotSetIPVersionWhenConnected& E) {
    EXPECT_EQ(E.Message(), u"Cannot change IPVersion when connected");
  }
  LHandle.CloseSocket();
  LHandle.SetIPVersion(Id_IPv6);
  EXPECT_EQ(LHandle.IPVersion(), Id_IPv6);
}

// The socket option has the opposite sense: TCP_NODELAY is 1 when Nagle is off. The value is read
// back from the socket and not from the handle's own field.
TEST(IdSocketHandle, NagleSettingReachesTheSocket) {
  TConnected LConn;
  EXPECT_TRUE(LConn.Server.UseNagle());
  LConn.Server.SetUseNagle(false);
  EXPECT_EQ(LConn.Server.GetSockOpt(IPPROTO_TCP, TCP_NODELAY), 1);
  LConn.Server.SetUseNagle(true);
  EXPECT_EQ(LConn.Server.GetSockOpt(IPPROTO_TCP, TCP_NODELAY), 0);
}

// Reset(false) closes the socket and clears the peer's address and port but keeps the local
// address, so the handle can be bound there again. Without the argument the local address and port
// are cleared as well.
TEST(IdSocketHandle, ResetForgetsEndpointsAndCloses) {
  TConnected LConn;
  LConn.Server.Reset(false);
  EXPECT_FALSE(LConn.Server.HandleAllocated());
  EXPECT_EQ(LConn.Server.IP(), u"127.0.0.1");
  EXPECT_EQ(LConn.Server.PeerIP(), u"");
  EXPECT_EQ(LConn.Server.PeerPort(), 0);
  EXPECT_TRUE(EndsWithoutMore(*LConn.Client));
  LConn.Server.Reset();
  EXPECT_EQ(LConn.Server.IP(), u"");
  EXPECT_EQ(LConn.Server.Port(), 0);
}

// The default port is copied into an item by Add. Changing it to 9090 later affects the second
// item only, and the first stays at 8080.
TEST(IdSocketHandles, ItemsTakeTheDefaultPortWhenCreated) {
  TIdSocketHandles LBindings;
  LBindings.SetDefaultPort(8080);
  TIdSocketHandle* LFirst = LBindings.Add();
  LBindings.SetDefaultPort(9090);
  TIdSocketHandle* LSecond = LBindings.Add();
  EXPECT_EQ(LFirst->Port(), 8080);
  EXPECT_EQ(LSecond->Port(), 9090);
  ASSERT_EQ(LBindings.Count(), 2);
  EXPECT_EQ(LBindings.Items(1), LSecond);

  // The lookup goes by descriptor, so the item needs a socket before it can be found.
  LSecond->AllocateSocket();
  EXPECT_EQ(LBindings.BindingByHandle(LSecond->Handle()), LSecond);
  LBindings.Clear();
  EXPECT_EQ(LBindings.Count(), 0);
}
