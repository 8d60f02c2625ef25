// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPAuthentication.h"

#include <gtest/gtest.h>

namespace {

struct TBasicCase {
  const char16_t* AuthType;
  const char16_t* AuthData;
  const char16_t* Username;
  const char16_t* Password;
};

}  // namespace

TEST(IdHTTPAuthentication, BasicSplitsTheDecodedTextAtItsFirstColon) {
  const TBasicCase LCases[] = {
      {u"Basic", u"dXNlcjpwYXNz", u"user", u"pass"},
      {u"basic", u"dXNlcjpwYXNz", u"user", u"pass"},
      {u"BASIC", u"dXNlcjpwYXNz", u"user", u"pass"},
      // No colon: all of it is the user name.
      {u"Basic", u"dXNlcg==", u"user", u""},
      // A colon inside the password stays there.
      {u"Basic", u"dTpwOnE=", u"u", u"p:q"},
      // UTF-8 from the client arrives one character per byte.
      {u"Basic", u"dTpww6k=", u"u", u"p\u00c3\u00a9"},
      {u"Basic", u"", u"", u""},
  };
  for (const TBasicCase& LCase : LCases) {
    String LUsername = u"old";
    String LPassword = u"old";
    EXPECT_TRUE(ParseBasicAuthorization(LCase.AuthType, LCase.AuthData, LUsername, LPassword));
    EXPECT_EQ(LUsername, LCase.Username) << StringToUtf8(LCase.AuthData);
    EXPECT_EQ(LPassword, LCase.Password) << StringToUtf8(LCase.AuthData);
  }
}

TEST(IdHTTPAuthentication, OtherSchemesAreLeftToTheServer) {
  for (const char16_t* LScheme : {u"Bearer", u"Digest", u"", u"Basic2"}) {
    String LUsername = u"old";
    String LPassword = u"old";
    EXPECT_FALSE(ParseBasicAuthorization(LScheme, u"dXNlcjpwYXNz", LUsername, LPassword));
    EXPECT_EQ(LUsername, u"old");
    EXPECT_EQ(LPassword, u"old");
  }
}
