// SPDX-License-Identifier: Apache-2.0
#include "http/IdURI.h"

#include "io/IdGlobal.h"
#include "support/TextCases.h"

#include <gtest/gtest.h>

// Holds TIdURI to tables of texts and expected parts. The tests build a TIdURI or hand it new text
// through SetURI, then compare what its getters return, so parsing, clearing of old parts and
// backslash handling are seen through the same accessors. The static NormalizePath and URLDecode
// are also called directly, the first changing its argument in place, the second returning new
// text. No state passes from one test to the next.
TEST(IdURITest, SplitsTargetsIntoTheirParts) {
  struct Case {
    String In;
    String Protocol, Username, Password, Host, Port, Path, Document, Params, Bookmark;
    TIdIPVersion IPVersion;
  };
  // Credentials end at the last @, so a@b@host gives the user a@b. A password without a user name
  // is dropped, a # after a ? stays in Params, and a URI with a host but no path gets "/". An
  // unclosed bracket stays part of the host and leaves the version at IPv4.
  const Case LCases[] = {
      {u"/dir/sub/page.html", u"", u"", u"", u"", u"", u"/dir/sub/", u"page.html", u"", u"", Id_IPv4},
      {u"/", u"", u"", u"", u"", u"", u"/", u"", u"", u"", Id_IPv4},
      {u"page", u"", u"", u"", u"", u"", u"", u"page", u"", u"", Id_IPv4},
      {u"/a%2Fb", u"", u"", u"", u"", u"", u"/", u"a%2Fb", u"", u"", Id_IPv4},
      {u"/../outside.txt", u"", u"", u"", u"", u"", u"/../", u"outside.txt", u"", u"", Id_IPv4},
      {u"/p.html#top", u"", u"", u"", u"", u"", u"/", u"p.html", u"", u"top", Id_IPv4},
      {u"/p?a=1#b", u"", u"", u"", u"", u"", u"/", u"p", u"a=1#b", u"", Id_IPv4},
      {u"http://user:pw@[fe80::1]:8080/x/y.html?q=1", u"http", u"user", u"pw", u"fe80::1", u"8080", u"/x/", u"y.html",
       u"q=1", u"", Id_IPv6},
      {u"http://[::1]/", u"http", u"", u"", u"::1", u"", u"/", u"", u"", u"", Id_IPv6},
      {u"https://a@b@host:1/f", u"https", u"a@b", u"", u"host", u"1", u"/", u"f", u"", u"", Id_IPv4},
      {u"http://:secret@host", u"http", u"", u"", u"host", u"", u"/", u"", u"", u"", Id_IPv4},
      {u"http://host?x", u"http", u"", u"", u"host", u"", u"/", u"", u"x", u"", Id_IPv4},
      {u"http://[broken:80/a", u"http", u"", u"", u"[broken", u"80", u"/", u"a", u"", u"", Id_IPv4},
  };
  for (const Case& C : LCases) {
    const TIdURI LURI(C.In);
    // The failure label needs narrow text, since the parts are UTF-16.
    const std::string LIn = StringToUtf8(C.In);
    EXPECT_EQ(LURI.Protocol(), C.Protocol) << LIn;
    EXPECT_EQ(LURI.Username(), C.Username) << LIn;
    EXPECT_EQ(LURI.Password(), C.Password) << LIn;
    EXPECT_EQ(LURI.Host(), C.Host) << LIn;
    EXPECT_EQ(LURI.Port(), C.Port) << LIn;
    EXPECT_EQ(LURI.Path(), C.Path) << LIn;
    EXPECT_EQ(LURI.Document(), C.Document) << LIn;
    EXPECT_EQ(LURI.Params(), C.Params) << LIn;
    EXPECT_EQ(LURI.Bookmark(), C.Bookmark) << LIn;
    EXPECT_EQ(LURI.IPVersion(), C.IPVersion) << LIn;
  }
}

TEST(IdURITest, SettingANewTextClearsTheOldParts) {
  // This text fills all the parts, so one that SetURI fails to clear would show up below.
  TIdURI LURI(u"http://u:p@[::1]:81/a/b?c#d");
  LURI.SetURI(u"x");
  EXPECT_EQ(LURI.URI(), u"x");
  EXPECT_TRUE(LURI.Protocol().empty());
  EXPECT_TRUE(LURI.Host().empty());
  EXPECT_TRUE(LURI.Path().empty());
  EXPECT_TRUE(LURI.Params().empty());
  EXPECT_EQ(LURI.IPVersion(), Id_IPv4);

  const TIdURI LEmpty(u"");
  EXPECT_TRUE(LEmpty.URI().empty());
  EXPECT_TRUE(LEmpty.Document().empty());
}

// Conversion stops at the first question mark. Two backslashes straight after a colon survive as a
// scheme separator, while the single one in c:\dir becomes a slash.
TEST(IdURITest, NormalizePathTurnsBackslashesOnlyInThePath) {
  support::ExpectEachText(
      {
          {u"/a\\b.html", u"/a/b.html"},
          {u"\\a\\b?x\\y#z\\", u"/a/b?x\\y#z\\"},
          {u"http:\\\\host\\dir", u"http:\\\\host/dir"},
          {u"c:\\dir\\f", u"c:/dir/f"},
          {u"", u""},
          {u":", u":"},
          {u"a:\\", u"a:/"},
      },
      [](String APath) {
        TIdURI::NormalizePath(APath);
        return APath;
      });
  // The constructor normalizes before it splits; otherwise the document would be a\b.html.
  EXPECT_EQ(TIdURI(u"/a\\b.html").URI(), u"/a/b.html");
  EXPECT_EQ(TIdURI(u"/a\\b.html").Document(), u"b.html");
}

TEST(IdURITest, URLDecodeReadsEscapesAsBytes) {
  // Neighbouring escapes are gathered as bytes before decoding: D0 BF makes one character, a lone
  // E9 the replacement character. Malformed digits vanish with their percent sign, a short escape
  // uses the digits it has, and a plus sign stays.
  support::ExpectEachText(
      {
          {u"/%D0%BF.html", u"/\u043f.html"},
          {u"/%E9.html", u"/\ufffd.html"},
          {u"/a%2Fb", u"/a/b"},
          {u"/x%zz.html", u"/x.html"},
          {u"/x%", u"/x"},
          {u"/x%4", String(u"/x") + char16_t(4)},
          {u"/%u0041", u"/A"},
          {u"/%U00e9", u"/\u00e9"},
          {u"/%u", u"/"},
          {u"/%u4", String(u"/") + char16_t(4)},
          {u"/%uzzzzA", u"/A"},
          {u"/a+b", u"/a+b"},
          {u"%41%42%43", u"ABC"},
          {u"", u""},
      },
      [](const String& AText) { return TIdURI::URLDecode(AText); });
}

TEST(IdURITest, URLDecodeUsesTheGivenByteEncoding) {
  const auto L8Bit = TextEncodingOfKind(ek8Bit);
  // One byte makes one character here, so C3 A9 gives two characters where UTF-8 would give one.
  EXPECT_EQ(TIdURI::URLDecode(u"%E9%C3%A9", L8Bit), u"\u00e9\u00c3\u00a9");
  EXPECT_EQ(TIdURI::URLDecode(u"%u00e9", L8Bit), u"\u00e9");
  // A character above 255 keeps only its low byte.
  EXPECT_EQ(TIdURI::URLDecode(u"\u0141", L8Bit), u"A");
}
