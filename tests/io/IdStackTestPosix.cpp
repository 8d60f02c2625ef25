// SPDX-License-Identifier: Apache-2.0
#include "io/IdException.h"
#include "io/IdStack.h"
#include "io/IdStackSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// Checks the error handling and byte order conversions of the POSIX stack without opening a
// socket. Each test builds its own TIdStackSystem and feeds it error numbers, return values or
// integers. RaiseSocketError must turn a number into an exception that carries it, and
// CheckForSocketError must do the same with errno unless the caller listed that error as ignored.
TEST(IdStack, SocketErrorMessagesFollowTheTable) {
  TIdStackSystem LStack;
  struct TCase {
    int Error;
    String Text;
  };
  // An error without a text, here EPIPE, still gives the number and the line break, with nothing
  // after them.
  const TCase LCases[] = {
      {ECONNRESET, u"Connection reset by peer."}, {ECONNABORTED, u"Software caused connection abort."},
      {EADDRINUSE, u"Address already in use."},   {ESHUTDOWN, u"Cannot send or receive after socket is closed."},
      {ENOTEMPTY, u"Directory not empty"},        {EPIPE, u""},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Error);
    try {
      LStack.RaiseSocketError(LCase.Error);
    } catch (const EIdNotASocket&) {
      ADD_FAILURE() << "not-a-socket raised for another error";
    } catch (const EIdSocketError& E) {
      EXPECT_EQ(E.LastError(), LCase.Error);
      EXPECT_EQ(E.Message(), u"Socket Error # " + IntToStr(LCase.Error) + u"\r\n" + LCase.Text);
    }
  }
}

TEST(IdStack, NotASocketIsItsOwnClass) {
  TIdStackSystem LStack;
  try {
    LStack.RaiseSocketError(ENOTSOCK);
    FAIL() << "nothing raised";
  } catch (const EIdNotASocket& E) {
    EXPECT_EQ(E.LastError(), ENOTSOCK);
    EXPECT_EQ(E.Message(), u"Socket Error # " + IntToStr(ENOTSOCK) + u"\r\nSocket operation on non-socket.");
  }
}

TEST(IdStack, CheckForSocketErrorRaisesOrAnswersIgnoredErrors) {
  TIdStackSystem LStack;
  // Any result other than Id_SOCKET_ERROR comes back unchanged, whether or not errors are listed.
  EXPECT_EQ(LStack.CheckForSocketError(7), 7);
  EXPECT_EQ(LStack.CheckForSocketError(0, {EINVAL}), 0);

  // errno is set directly before the call, since another library call in between could overwrite
  // it. A listed error is returned as its number, not as Id_SOCKET_ERROR.
  errno = EINVAL;
  EXPECT_EQ(LStack.CheckForSocketError(Id_SOCKET_ERROR, {EAGAIN, EINVAL}), EINVAL);
  errno = ECONNRESET;
  try {
    LStack.CheckForSocketError(Id_SOCKET_ERROR, {EINVAL});
    FAIL() << "nothing raised";
  } catch (const EIdSocketError& E) {
    EXPECT_EQ(E.LastError(), ECONNRESET);
  }
  errno = EBADF;
  EXPECT_THROW(LStack.CheckForSocketError(Id_SOCKET_ERROR), EIdSocketError);
}

TEST(IdStack, NetworkOrderIsBigEndian) {
  TIdStackSystem LStack;
  const std::uint32_t LValue = LStack.HostToNetwork(std::uint32_t(0x01020304));
  std::uint8_t LBytes[4];
  // Copying the bytes out shows their order in memory, so the check holds on hosts of either byte
  // order: the most significant byte, 1, must come first.
  std::memcpy(LBytes, &LValue, 4);
  EXPECT_EQ(LBytes[0], 1);
  EXPECT_EQ(LBytes[3], 4);
  EXPECT_EQ(LStack.NetworkToHost(LValue), 0x01020304u);
  EXPECT_EQ(LStack.NetworkToHost(LStack.HostToNetwork(std::uint16_t(0xABCD))), 0xABCD);
  EXPECT_EQ(LStack.NetworkToHost(LStack.HostToNetwork(std::uint64_t(0x0102030405060708))), 0x0102030405060708u);
}
