// SPDX-License-Identifier: Apache-2.0
#include "http/IdGlobalProtocols.h"
#include "rtl/StringList.h"
#include "support/TextCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

// A header text, the quoting rules it is read or written under, and the text expected.
struct TQuotingCase {
  const char16_t* Text;
  TIdHeaderQuotingType QuoteType;
  const char16_t* Expected;
};

// AFunction gets the text and the quoting type of a row and returns one String, so a function that
// fills a list is wrapped in a lambda that joins it. Both sides are turned into UTF-8 so a failure
// prints readable text, and a failed row does not stop the ones after it.
template <class TFunction>
void ExpectEachQuoting(std::initializer_list<TQuotingCase> ACases, TFunction AFunction) {
  for (const TQuotingCase& LCase : ACases) {
    EXPECT_EQ(StringToUtf8(AFunction(LCase.Text, LCase.QuoteType)), StringToUtf8(LCase.Expected))
        << StringToUtf8(LCase.Text);
  }
}

}  // namespace

TEST(HeaderValueTest, MainItemAndMediaTypes) {
  // The main item is what stands before the first ';', with the spaces around it removed; it is
  // empty when the header begins with ';'.
  EXPECT_EQ(StringToUtf8(HeaderMainItem(u"  text/html ; charset=utf-8")), "text/html");
  EXPECT_EQ(StringToUtf8(HeaderMainItem(u"text/plain")), "text/plain");
  EXPECT_EQ(StringToUtf8(HeaderMainItem(u"; a=b")), "");

  // A wanted type without a slash matches the whole part before the slash, so "text" fits
  // "TEXT/Plain" but not "textual/x". A value with no slash, such as "text", does not match even
  // its own name.
  support::ExpectEachPair(
      {
          {u"TEXT/Plain", u"text", true},
          {u"text", u"text", false},
          {u"textual/x", u"text", false},
          {u"text/plain", u"text/plain", true},
          {u"Text/Plain", u"text/PLAIN", true},
          {u"text/plain", u"text/html", false},
          {u"", u"text", false},
      },
      MediaTypeIs);
  EXPECT_TRUE(HeaderHasMediaType(u" text/html ; charset=x", u"text/html"));
  EXPECT_TRUE(HeaderHasMediaType(u"multipart/form-data; boundary=x", u"multipart"));
  // Only the main item counts, and here it is empty; the type named after the ';' is a parameter
  // position.
  EXPECT_FALSE(HeaderHasMediaType(u"; text/html", u"text"));
  EXPECT_EQ(StringToUtf8(HeaderMediaSubType(u"application/vnd.api+json ; q=1")), "vnd.api+json");
  EXPECT_EQ(StringToUtf8(HeaderMediaSubType(u"text")), "");
}

TEST(HeaderValueTest, SplitHeaderParams) {
  // Quotes and backslashes are taken off, and a ';' inside quotes belongs to the value. Pieces
  // without a name, without a value or without '=' are dropped: "a; =v; n=; k=3; m" leaves only
  // k=3. Names that differ in case are both kept.
  ExpectEachQuoting(
      {
          {u"text/html; charset=\"utf-8\"; q=0.5", QuoteHTTP, u"charset=utf-8\r\nq=0.5\r\n"},
          {u"text/html", QuoteHTTP, u""},
          {u"a; n=1; N=2", QuoteHTTP, u"n=1\r\nN=2\r\n"},
          {u"text/html;charset=utf-8;q=1", QuoteHTTP, u"charset=utf-8\r\nq=1\r\n"},
          {u"a; x=\"a\\\"b\\\\c;d\" ; y=1", QuoteHTTP, u"x=a\"b\\c;d\r\ny=1\r\n"},
          {u"a; =v; n=; k=3; m", QuoteHTTP, u"k=3\r\n"},
          // An unterminated quote ends the value, and with it the parameters.
          {u"a; x=\"open; y=1", QuoteHTTP, u""},
          {u"a; y=1; x=\"a\\", QuoteHTTP, u"y=1\r\n"},
          // What ends an unquoted value depends on the quoting type.
          {u"a; n=x/y", QuoteHTTP, u"n=x\r\n"},
          {u"a; n=x/y", QuotePlain, u"n=x/y\r\n"},
          {u"a; n=x.y", QuoteRFC822, u"n=x\r\n"},
          {u"a; n=x.y", QuoteMIME, u"n=x.y\r\n"},
          {u"a; n=x{y}", QuoteMIME, u"n=x{y}\r\n"},
      },
      [](const String& AHeader, TIdHeaderQuotingType AQuoteType) {
        TStringList LParams;
        SplitHeaderParams(AHeader, LParams, AQuoteType);
        return LParams.Text();
      });
  // The name is looked up without regard to case, while the value keeps the case it was written
  // in.
  EXPECT_EQ(StringToUtf8(HeaderParamValue(u"text/html; Charset=UTF-8", u"charset", QuoteHTTP)), "UTF-8");
  EXPECT_EQ(StringToUtf8(HeaderParamValue(u"text/html; q=1", u"charset", QuoteHTTP)), "");
}

TEST(HeaderValueTest, ReplaceAndRemoveParams) {
  struct TCase {
    const char16_t* Header;
    const char16_t* Name;
    const char16_t* Value;
    const char16_t* Expected;
    const char16_t* OldValue;
  };
  // A parameter that exists is changed in place, a new one goes to the end, and an empty value
  // removes it. The new value is trimmed, and the separators are written anew as "; ". Without a
  // main item the result is empty, though the old value is still reported.
  const TCase LCases[] = {
      {u"text/html;charset=iso-8859-1", u"charset", u"utf-8", u"text/html; charset=utf-8", u"iso-8859-1"},
      {u"text/html;charset=iso-8859-1", u"CHARSET", u"", u"text/html", u"iso-8859-1"},
      {u"text/html", u"charset", u"utf-8", u"text/html; charset=utf-8", u""},
      {u"a; q=1;  b=\"x y\"", u"q", u" 2 ", u"a; q=2; b=\"x y\"", u"1"},
      {u"a; x=1; y=2", u"z", u"a b", u"a; x=1; y=2; z=\"a b\"", u""},
      {u"; charset=x", u"charset", u"y", u"", u"x"},
      {u"", u"charset", u"y", u"", u""},
  };
  for (const TCase& LCase : LCases) {
    // Starts with text of its own so that rows expecting an empty old value show that the call
    // clears it.
    String LOld = u"junk";
    EXPECT_EQ(StringToUtf8(ReplaceHeaderParam(LCase.Header, LCase.Name, LCase.Value, LOld, QuoteHTTP)),
              StringToUtf8(LCase.Expected))
        << StringToUtf8(LCase.Header);
    EXPECT_EQ(StringToUtf8(LOld), StringToUtf8(LCase.OldValue)) << StringToUtf8(LCase.Header);
  }
  String LOld;
  EXPECT_EQ(StringToUtf8(RemoveHeaderParam(u"a; x=1; y=2", u"X", LOld, QuoteHTTP)), "a; y=2");
  EXPECT_EQ(StringToUtf8(LOld), "1");
}

TEST(HeaderValueTest, QuoteHeaderValue) {
  auto LQuotedUnder = [](TIdHeaderQuotingType AQuoteType) {
    // AQuoteType is captured by value because the inner lambda is used after the outer call has
    // returned.
    return [AQuoteType](const String& AText) { return QuoteHeaderValue(AText, AQuoteType); };
  };
  // One special character puts the whole value in quotes, and a quote inside it gets a backslash.
  // An empty value stays empty and gets no pair of quotes.
  support::ExpectEachText({{u"utf-8", u"utf-8"},
                           {u"a b", u"\"a b\""},
                           {u"a\"b", u"\"a\\\"b\""},
                           {u"", u""},
                           {u"a.b", u"a.b"},
                           {u"a{b", u"\"a{b\""},
                           {u"a\rb", u"\"a\rb\""},
                           {u"a\x7F", u"\"a\x7F\""}},
                          LQuotedUnder(QuoteHTTP));
  // The same character is judged by type: '.' calls for quotes here but not under QuoteHTTP, and
  // '=' does so under QuoteMIME but not here.
  support::ExpectEachText({{u"a.b", u"\"a.b\""}, {u"a=b", u"a=b"}}, LQuotedUnder(QuoteRFC822));
  // QuoteMIME also puts a backslash before the carriage return, which QuoteHTTP leaves as it is
  // inside the quotes.
  support::ExpectEachText({{u"a=b", u"\"a=b\""}, {u"a\rb", u"\"a\\\rb\""}}, LQuotedUnder(QuoteMIME));
  support::ExpectEachText({{u"a\\b", u"\"a\\\\b\""}, {u"a b", u"\"a b\""}, {u"a/b;c", u"a/b;c"}},
                          LQuotedUnder(QuotePlain));
}

TEST(HeaderValueTest, ParamValuesRoundTripUnderEveryQuotingType) {
  const char16_t* const LValues[] = {u"plain", u"a\"b\\c", u"x y", u";=,()", u"a\rb", u"\u00E9t\u00E9"};
  // Under QuotePlain ';' and '=' are ordinary characters, so only the typed rules round-trip.
  for (const TIdHeaderQuotingType LType : {QuoteRFC822, QuoteMIME, QuoteHTTP}) {
    for (const char16_t* LValue : LValues) {
      // The value passes through ReplaceHeaderParam's quoting and HeaderParamValue's unquoting,
      // which have to agree on the special characters of LType.
      const String LHeader = ReplaceHeaderParam(u"text/plain; a=1", u"v", LValue, LType);
      EXPECT_EQ(StringToUtf8(HeaderParamValue(LHeader, u"v", LType)), StringToUtf8(LValue))
          << StringToUtf8(LHeader) << " type " << LType;
      // The neighbour is read too, so a value like ";=,()" that broke the parameter list would be
      // noticed.
      EXPECT_EQ(StringToUtf8(HeaderParamValue(LHeader, u"a", LType)), "1") << StringToUtf8(LHeader);
    }
  }
}

TEST(HeaderValueTest, FindFirstCharOf) {
  EXPECT_EQ(FindFirstCharOf(u",;", u"ab;c,d"), 3);
  // The arguments are the set, the text, a length and a start; positions count from 1, and -1
  // means up to the end. From position 4 the ';' at 3 is passed over and the ',' at 5 is found.
  EXPECT_EQ(FindFirstCharOf(u",;", u"ab;c,d", -1, 4), 5);
  EXPECT_EQ(FindFirstCharOf(u",;", u"ab;c,d", 2), 0);
  EXPECT_EQ(FindFirstCharOf(u",;", u"ab;c,d", 1, 3), 3);
  EXPECT_EQ(FindFirstCharOf(u"", u"ab;c,d"), 0);
  // A start of 0 or one past the end finds nothing, and 0 is the answer for that.
  EXPECT_EQ(FindFirstCharOf(u";", u"ab;", -1, 0), 0);
  EXPECT_EQ(FindFirstCharOf(u";", u"ab;", -1, 4), 0);
  EXPECT_EQ(FindFirstCharNotOf(u" ", u"  x"), 3);
  EXPECT_EQ(FindFirstCharNotOf(u" ", u"  x", 2), 0);
  // No character belongs to an empty set, so the first one looked at, position 2, is the answer.
  EXPECT_EQ(FindFirstCharNotOf(u"", u"abc", -1, 2), 2);
  EXPECT_EQ(FindFirstCharNotOf(u"abc", u"cab"), 0);
  EXPECT_EQ(FindFirstCharNotOf(u"", u""), 0);
}

TEST(HeaderValueTest, WrapHeaderText) {
  struct TCase {
    const char16_t* Line;
    int MaxCol;
    const char16_t* Expected;
  };
  // A line breaks after a break character, which stays at its end. MaxCol is a goal and not a hard
  // limit: "abcdefghij" has no place to break and stays whole at 3. Breaks already in the text are
  // kept.
  const TCase LCases[] = {
      {u"aaa bbb ccc", 5, u"aaa \r\n bbb \r\n ccc"},
      {u"aaa bbb ccc", 78, u"aaa bbb ccc"},
      {u"ab\r\n cd", 78, u"ab\r\n cd"},
      {u"a,b,c,d", 2, u"a,\r\n b,\r\n c,d"},
      // A comma inside double quotes is no break.
      {u"\"a,b\",c,d", 2, u"\"a,b\",\r\n c,d"},
      {u"abcdefghij", 3, u"abcdefghij"},
  };
  for (const TCase& LCase : LCases) {
    // The inserted text ends in a space, which marks the next line as a continuation of the same
    // header.
    EXPECT_EQ(StringToUtf8(WrapHeaderText(LCase.Line, u"\r\n ", u" \t,", LCase.MaxCol)), StringToUtf8(LCase.Expected))
        << StringToUtf8(LCase.Line);
  }
}
