// SPDX-License-Identifier: Apache-2.0
#include "http/IdCookie.h"
#include "io/IdException.h"
#include "rtl/StringList.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Checks cookies in both directions: request text parsed into names and values, and a cookie's
// attributes written out as Set-Cookie text. Single cookies are parsed on their own first, then
// through the collection, which cuts header lines into pieces and keeps those that parse. Expiry
// is tested against the running clock, so those tests check ranges and the shape of the date
// instead of fixed text.
struct TParseCase {
  const char16_t* Text;
  bool Parsed;
  const char16_t* Name;
  const char16_t* Value;
};

// Copying the pairs out in index order lets one comparison cover count, order and content.
std::vector<std::pair<String, String>> NamesAndValues(const TIdCookies& ACookies) {
  std::vector<std::pair<String, String>> LResult;
  for (int I = 0; I < ACookies.Count(); ++I) {
    LResult.emplace_back(ACookies.Cookie(I)->Name(), ACookies.Cookie(I)->Value());
  }
  return LResult;
}

using TPairs = std::vector<std::pair<String, String>>;

// "Sun, 06-Nov-1994 08:49:37 GMT": a letter where the pattern has "a", a digit for "9".
bool IsCookieDate(std::u16string_view AText) {
  // Everything but "a" and "9" must match exactly, including the hyphens and GMT. Only the shape
  // is checked: "Xyz, 99-Abc-0000 99:99:99 GMT" would pass.
  constexpr std::u16string_view LPattern = u"aaa, 99-aaa-9999 99:99:99 GMT";
  if (AText.size() != LPattern.size()) {
    return false;
  }
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const char16_t LCh = AText[I];
    const bool LLetter = (LCh >= u'A' && LCh <= u'Z') || (LCh >= u'a' && LCh <= u'z');
    const bool LDigit = LCh >= u'0' && LCh <= u'9';
    if (LPattern[I] == u'a' ? !LLetter : LPattern[I] == u'9' ? !LDigit : LCh != LPattern[I]) {
      return false;
    }
  }
  return true;
}

// The attributes before "; Expires=" and the date after it.
std::pair<String, String> SplitAtExpires(const String& ASetCookie) {
  const auto LPos = ASetCookie.find(u"; Expires=");
  if (LPos == String::npos) {
    // Without an Expires attribute the date is empty, which IsCookieDate then rejects by its
    // length.
    return {ASetCookie, u""};
  }
  // The separator "; Expires=" is 10 characters long.
  return {ASetCookie.substr(0, LPos), ASetCookie.substr(LPos + 10)};
}

}  // namespace

TEST(IdCookie, ParseClientCookieTakesTheFirstNamedProperty) {
  // The name ends at the first "=", so n=va=lue keeps "va=lue" as its value. Empty pieces before a
  // property are passed over, but a property that has "=" and no name makes the parse fail.
  const TParseCase LCases[] = {
      {u"a=1", true, u"a", u"1"},
      {u"  a  =  1  ", true, u"a", u"1"},
      {u"b=\"x y\"", true, u"b", u"x y"},
      {u"b= \"x y\" trailing", true, u"b", u"x y"},
      {u"b=\"unterminated", true, u"b", u"unterminated"},
      {u"n=va=lue", true, u"n", u"va=lue"},
      {u"a=", true, u"a", u""},
      {u"a = 1 ; b=2", true, u"a", u"1"},
      {u"; a=1", true, u"a", u"1"},
      // A bare word is a property without "=": a nameless, valueless cookie.
      {u"c", true, u"", u""},
      {u"=1", false, u"", u""},
      {u"", false, u"", u""},
      {u" \t ", false, u"", u""},
      {u"=", false, u"", u""},
      {u";;", false, u"", u""},
  };
  for (const TParseCase& LCase : LCases) {
    TIdCookie LCookie;
    // The junk shows that a successful parse overwrites both fields even when the result is empty,
    // as for "c" or "a=". After a failed parse their content is left unchecked.
    LCookie.SetName(u"junk");
    LCookie.SetValue(u"junk");
    EXPECT_EQ(LCookie.ParseClientCookie(LCase.Text), LCase.Parsed) << StringToUtf8(LCase.Text);
    if (LCase.Parsed) {
      EXPECT_EQ(LCookie.Name(), LCase.Name) << StringToUtf8(LCase.Text);
      EXPECT_EQ(LCookie.Value(), LCase.Value) << StringToUtf8(LCase.Text);
    }
  }
}

TEST(IdCookies, AddClientCookiesCutsAtSemicolonsAndDropsWhatDoesNotParse) {
  TIdCookies LCookies;
  // Seven pieces come out: a=1, b="x y", c, an empty one, =, d="p and q". The empty one and the
  // "=" are dropped, while c and q" stay as nameless cookies, which leaves five.
  LCookies.AddClientCookies(u"  a=1; b=\"x y\"; c;; =; d=\"p;q\"  ");
  // The quoted ";" has cut the last value before the cookie parser saw it.
  EXPECT_EQ(NamesAndValues(LCookies), (TPairs{{u"a", u"1"}, {u"b", u"x y"}, {u"", u""}, {u"d", u"p"}, {u"", u""}}));

  TIdCookies LEmpty;
  LEmpty.AddClientCookies(u"   ");
  EXPECT_EQ(LEmpty.Count(), 0);
  // A rejected cookie gives nullptr and adds no empty entry to the collection.
  EXPECT_EQ(LEmpty.AddClientCookie(u"="), nullptr);
  EXPECT_EQ(LEmpty.Count(), 0);
}

TEST(IdCookies, EveryCookieHeaderLineIsParsedInOrder) {
  TStringList LHeaders;
  LHeaders.Add(u"a=1; b=2");
  LHeaders.Add(u"IDHTTPSESSIONID=abc");
  TIdCookies LCookies;
  LCookies.AddClientCookies(LHeaders);
  EXPECT_EQ(NamesAndValues(LCookies), (TPairs{{u"a", u"1"}, {u"b", u"2"}, {u"IDHTTPSESSIONID", u"abc"}}));
}

TEST(IdCookies, IndexLookupAndRemoval) {
  TIdCookies LCookies;
  LCookies.AddClientCookies(u"a=1; IdHttpSessionId=x; b=2; IDHTTPSESSIONID=y");
  EXPECT_EQ(LCookies.GetCookieIndex(u"idhttpsessionid"), 1);
  // Names match without regard to case. The second argument is the index to start from, so a
  // search from 2 skips the match at 1 and finds the one at 3; starting at the count itself, 4,
  // finds nothing.
  EXPECT_EQ(LCookies.GetCookieIndex(u"IDHTTPSESSIONID", 2), 3);
  EXPECT_EQ(LCookies.GetCookieIndex(u"IDHTTPSESSIONID", 4), -1);
  EXPECT_EQ(LCookies.GetCookieIndex(u"missing"), -1);

  // Later cookies move down by one, so the second session cookie goes from index 3 to 2 and index
  // 3 is now out of range.
  LCookies.Delete(1);
  EXPECT_EQ(NamesAndValues(LCookies), (TPairs{{u"a", u"1"}, {u"b", u"2"}, {u"IDHTTPSESSIONID", u"y"}}));
  EXPECT_THROW(LCookies.Cookie(3), EIdException);
  EXPECT_THROW(LCookies.Delete(-1), EIdException);
  LCookies.Clear();
  EXPECT_EQ(LCookies.Count(), 0);
}

TEST(IdCookie, NewCookieHasItsTimesAndNoExpiry) {
  TIdCookies LCookies;
  const TIdCookie* LCookie = LCookies.Add();
  EXPECT_NE(LCookie->CreatedAt(), 0);
  EXPECT_EQ(LCookie->LastAccessed(), LCookie->CreatedAt());
  // -1 stands for no expiry here and must not be read as expired, although a past expiry also
  // gives a negative MaxAge.
  EXPECT_EQ(LCookie->MaxAge(), -1);
  EXPECT_FALSE(LCookie->IsExpired());
}

TEST(IdCookie, ServerCookieWritesTheSetAttributesInTheirOrder) {
  TIdCookie LSession;
  LSession.SetName(u"IDHTTPSESSIONID");
  LSession.SetValue(u"Ab3");
  LSession.SetPath(u"/");
  // Attributes that were not set leave no trace in the text, not even an empty Domain.
  EXPECT_EQ(LSession.ServerCookie(), u"IDHTTPSESSIONID=Ab3; Path=/");

  TIdCookie LFull;
  LFull.SetName(u"n");
  LFull.SetValue(u"v");
  LFull.SetPath(u"/p");
  LFull.SetDomain(u"example.test");
  LFull.SetSecure(true);
  LFull.SetHttpOnly(true);
  EXPECT_EQ(LFull.ServerCookie(), u"n=v; Path=/p; Domain=example.test; Secure; HttpOnly");
}

TEST(IdCookie, ExpiresGivesMaxAgeOnlyWhileInTheFuture) {
  TIdCookie LFuture;
  LFuture.SetName(u"n");
  LFuture.SetValue(u"v");
  // Times are counted in days, so 1.0 / 24 is one hour, or 3600 seconds.
  LFuture.SetExpires(Now() + 1.0 / 24);
  const std::int64_t LMaxAge = LFuture.MaxAge();
  // Seconds may pass between the readings on a busy machine.
  EXPECT_TRUE(LMaxAge > 3500 && LMaxAge <= 3600) << LMaxAge;
  EXPECT_FALSE(LFuture.IsExpired());
  const auto [LFutureHead, LFutureDate] = SplitAtExpires(LFuture.ServerCookie());
  const String LPrefix = u"n=v; Max-Age=";
  // This has to stop the test on failure, because substr below throws if the head is shorter than
  // the prefix.
  ASSERT_EQ(LFutureHead.substr(0, LPrefix.size()), LPrefix);
  const String LSeconds = LFutureHead.substr(LPrefix.size());
  // The digits are compared as text, which agrees with their numeric order only at equal length:
  // "360" would also lie between "3500" and "3600".
  EXPECT_TRUE(LSeconds.size() == 4 && LSeconds <= u"3600" && LSeconds > u"3500") << StringToUtf8(LFutureHead);
  EXPECT_TRUE(IsCookieDate(LFutureDate)) << StringToUtf8(LFutureDate);

  // The cookie that makes a browser forget its session.
  TIdCookie LForget;
  LForget.SetName(u"IDHTTPSESSIONID");
  LForget.SetExpires(Now() - 7);
  EXPECT_LT(LForget.MaxAge(), 0);
  EXPECT_TRUE(LForget.IsExpired());
  const auto [LForgetHead, LForgetDate] = SplitAtExpires(LForget.ServerCookie());
  // With the expiry in the past no Max-Age is written, so just the name and its empty value
  // precede Expires.
  EXPECT_EQ(LForgetHead, u"IDHTTPSESSIONID=");
  EXPECT_TRUE(IsCookieDate(LForgetDate)) << StringToUtf8(LForgetDate);
}

TEST(IdCookie, FarExpiryDoesNotOverflowMaxAge) {
  TIdCookie LCookie;
  // 1e300 days is far beyond a 64-bit count of seconds, and C++ leaves converting such a double to
  // an integer undefined. The sign has to survive in both directions, or a far future cookie would
  // look expired.
  LCookie.SetExpires(1e300);
  EXPECT_GT(LCookie.MaxAge(), 0);
  LCookie.SetExpires(-1e300);
  EXPECT_LT(LCookie.MaxAge(), 0);
}
