// SPDX-License-Identifier: Apache-2.0
#include "io/IdException.h"
#include "io/IdStack.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Restores the stack class a test replaced.
struct TStackClassGuard {
  // The initializer reads the current class as the guard is built, so a guard must be declared
  // before the test calls SetStackClass. Its destructor then puts that class back when the test
  // returns early or throws, too.
  TIdStackClass FSaved = TIdStack::StackClass();
  ~TStackClassGuard() { TIdStack::SetStackClass(FSaved); }
};

// Sends a text through both directions, parsing it into an address and formatting that address
// again. An exception from the parser passes through to the caller, which the test of invalid
// texts relies on.
String IPv6Text(const String& AText) {
  TIdInAddr LAddr;
  TIdStack::TranslateStringToTInAddr(AText, LAddr, Id_IPv6);
  return TIdStack::TranslateTInAddrToString(LAddr, Id_IPv6);
}

}  // namespace

TEST(IdStack, UsageCountCreatesWithFirstUserAndFreesWithLast) {
  // The count is shared by the whole process, so this test can only start from 0 if no earlier
  // user is still registered.
  ASSERT_EQ(TIdStack::StackUsageCount(), 0);
  ASSERT_EQ(TIdStack::SharedStack(), nullptr);

  TIdStack::IncUsage();
  TIdStack* LStack = TIdStack::SharedStack();
  ASSERT_NE(LStack, nullptr);
  TIdStack::IncUsage();
  EXPECT_EQ(TIdStack::SharedStack(), LStack);
  EXPECT_EQ(TIdStack::StackUsageCount(), 2);

  TIdStack::DecUsage();
  EXPECT_EQ(TIdStack::SharedStack(), LStack);
  TIdStack::DecUsage();
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
  EXPECT_EQ(TIdStack::StackUsageCount(), 0);

  // A release with no user left must keep the count at 0. At -1, the next IncUsage would only
  // bring it back to 0 instead of registering a first user.
  TIdStack::DecUsage();
  EXPECT_EQ(TIdStack::StackUsageCount(), 0);

  TIdStack::IncUsage();
  EXPECT_NE(TIdStack::SharedStack(), nullptr);
  TIdStack::DecUsage();
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
}

TEST(IdStack, IncUsageWithoutStackClassRaisesAndChangesNothing) {
  TStackClassGuard LGuard;
  TIdStack::SetStackClass(nullptr);
  try {
    TIdStack::IncUsage();
    FAIL() << "IncUsage without a stack class succeeded";
  } catch (const EIdException& E) {
    EXPECT_EQ(E.Message(), u"Stack Class is undefined.");
  }
  // The failed call must not leave a user behind, or a later test that expects to start from 0
  // would fail.
  EXPECT_EQ(TIdStack::StackUsageCount(), 0);
  EXPECT_EQ(TIdStack::SharedStack(), nullptr);
}

TEST(IdStack, IPv6TextsBecomeEightUpperCaseGroups) {
  const std::pair<String, String> LCases[] = {
      {u"::", u"0:0:0:0:0:0:0:0"},
      {u"::1", u"0:0:0:0:0:0:0:1"},
      {u"1::", u"1:0:0:0:0:0:0:0"},
      {u"1:2:3:4:5:6:7:8", u"1:2:3:4:5:6:7:8"},
      {u"2001:db8:0:0:8:800:200c:417a", u"2001:DB8:0:0:8:800:200C:417A"},
      {u"2001:DB8::8:800:200C:417A", u"2001:DB8:0:0:8:800:200C:417A"},
      {u"fe80::1:2", u"FE80:0:0:0:0:0:1:2"},
      {u"0001:0db8::", u"1:DB8:0:0:0:0:0:0"},
      {u"1:2:3:4:5:6:7::", u"1:2:3:4:5:6:7:0"},
      {u"::2:3:4:5:6:7:8", u"0:2:3:4:5:6:7:8"},
      {u"ffff:FFFF::", u"FFFF:FFFF:0:0:0:0:0:0"},
      {u"::13.1.68.3", u"0:0:0:0:0:0:D01:4403"},
      {u"::ffff:129.144.52.38", u"0:0:0:0:0:FFFF:8190:3426"},
      {u"1:2:3:4:5:6:1.2.3.4", u"1:2:3:4:5:6:102:304"},
  };
  for (const auto& [LText, LExpected] : LCases) {
    SCOPED_TRACE(StringToUtf8(LText));
    EXPECT_EQ(IPv6Text(LText), LExpected);
  }
}

TEST(IdStack, InvalidIPv6TextsRaise) {
  const String LCases[] = {
      u"",
      u":",
      u":::",
      u"1:2:3:4:5:6:7",
      u"1:2:3:4:5:6:7:8:9",
      u"1::2::3",
      u"12345::",
      u"g::1",
      u":1:2:3:4:5:6:7",
      u"1:2:3:4:5:6:7:",
      u"::1.2.3",
      u"::256.1.1.1",
      u"1.2.3.4::",
      u"1:2:3:4:5:6:7:8::",
      u"::1%lo",
      u"1:2:3:4:5:6:7:1.2.3.4",
      u" ::1",
  };
  for (const String& LText : LCases) {
    SCOPED_TRACE(StringToUtf8(LText));
    try {
      IPv6Text(LText);
      ADD_FAILURE() << "accepted";
    } catch (const EIdInvalidIPv6Address& E) {
      EXPECT_EQ(E.Message(), LText + u" is not a valid IPv6 address");
    }
  }
}

TEST(IdStack, IPv4TextsRoundTripAndBadOnesRaise) {
  TIdInAddr LAddr;
  TIdStack::TranslateStringToTInAddr(u"192.168.0.1", LAddr, Id_IPv4);
  EXPECT_EQ(LAddr.Bytes[0], 192);
  EXPECT_EQ(LAddr.Bytes[3], 1);
  EXPECT_EQ(TIdStack::TranslateTInAddrToString(LAddr, Id_IPv4), u"192.168.0.1");
  // Spaces around the numbers are accepted here, whereas the IPv6 parser refuses a leading space.
  TIdStack::TranslateStringToTInAddr(u" 10. 0 .0 .255", LAddr, Id_IPv4);
  EXPECT_EQ(TIdStack::TranslateTInAddrToString(LAddr, Id_IPv4), u"10.0.0.255");

  for (const String LText : {u"1.2.3", u"1.2.3.4.5", u"256.0.0.1", u"a.b.c.d", u"1..2.3", u""}) {
    SCOPED_TRACE(StringToUtf8(LText));
    EXPECT_THROW(TIdStack::TranslateStringToTInAddr(LText, LAddr, Id_IPv4), EConvertError);
  }
}
