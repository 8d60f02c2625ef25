// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPHeaderInfo.h"

#include "rtl/DateTime.h"
#include "io/IdException.h"
#include "http/IdGlobalProtocols.h"
#include "http/IdHeaderList.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Checks the request and response records, which hold HTTP headers both as raw lines and as
// separate fields. FieldsFromHeaders fills the fields from RawHeaders, and HeadersFromFields
// rebuilds RawHeaders from the fields and CustomHeaders, so a test makes the matching call before
// it looks at the other side. RequestWith covers the reading way, while Lines and ParamsOf copy
// lists into vectors so that content, order and duplicates are compared at once. Range lists,
// decoded form parameters and the ownership of the content stream are tested on the same records.
std::vector<String> Lines(const TIdHeaderList& AList) { return std::vector<String>(AList.begin(), AList.end()); }

// A request record filled from the given header lines.
std::unique_ptr<TIdHTTPRequestInfo> RequestWith(std::initializer_list<String> AHeaderLines) {
  auto LRequest = std::make_unique<TIdHTTPRequestInfo>(nullptr);
  for (const String& LLine : AHeaderLines) {
    // Lines go in as they are, so a folded header is given as two entries, the second starting
    // with a space.
    LRequest->RawHeaders()->Add(LLine);
  }
  // The fields hold their starting values until this call; without it the tests would read an
  // empty record.
  LRequest->FieldsFromHeaders();
  return LRequest;
}

std::vector<String> ParamsOf(const TIdHTTPRequestInfo& ARequest) {
  const TStringList& LParams = *ARequest.Params();
  return std::vector<String>(LParams.begin(), LParams.end());
}

// Tells whether it has been deleted.
class TWatchedStream : public TMemoryStream {
public:
  explicit TWatchedStream(bool& VDeleted) : FDeleted(VDeleted) {}
  ~TWatchedStream() override { FDeleted = true; }

private:
  // A reference, because the stream is gone by the time the flag is read; the bool has to outlive
  // the stream.
  bool& FDeleted;
};

}  // namespace

TEST(IdHTTPHeaderInfoTest, FreshRecordsHoldTheirStartingValues) {
  TIdHTTPRequestInfo LRequest(nullptr);
  EXPECT_EQ(LRequest.CommandType(), hcUnknown);
  // -1 stands for "not given", since 0 is a valid length.
  EXPECT_EQ(LRequest.ContentLength(), -1);
  EXPECT_FALSE(LRequest.HasContentLength());
  EXPECT_EQ(LRequest.Ranges()->Units(), u"bytes");
  EXPECT_EQ(LRequest.PostStream(), nullptr);

  TIdHTTPResponseInfo LResponse(nullptr, &LRequest, nullptr);
  EXPECT_EQ(LResponse.ResponseNo(), 200);
  EXPECT_EQ(LResponse.ResponseText(), u"OK");
  EXPECT_TRUE(LResponse.FreeContentStream());
  EXPECT_FALSE(LResponse.CloseConnection());
  // Empty means that nothing has been chosen yet. That differs from an explicit
  // SetCloseConnection(false), which gives "keep-alive" in a later test.
  EXPECT_TRUE(LResponse.Connection().empty());
  EXPECT_EQ(LResponse.ContentLength(), -1);
  EXPECT_EQ(LResponse.Date(), 0);
  // The two records differ here: response headers stay on one line, while request headers may be
  // folded, at a length of 1024.
  EXPECT_FALSE(LResponse.RawHeaders()->FoldLines());
  EXPECT_TRUE(LRequest.RawHeaders()->FoldLines());
  EXPECT_EQ(LRequest.RawHeaders()->FoldLength(), 1024);
}

TEST(IdHTTPHeaderInfoTest, RequestContentTypeSplitsOffTheCharset) {
  struct Case {
    String Header;
    String ContentType;
    String CharSet;
  };
  // A type without a charset may bring a default: ISO-8859-1 for text types, us-ascii for the XML
  // ones among them, and none for image/svg+xml. Types are compared without regard to case but
  // keep their spelling. Only the charset parameter is cut out, so the boundary of a multipart
  // type stays in ContentType.
  const Case LCases[] = {
      {u"text/plain", u"text/plain", u"ISO-8859-1"},
      {u"text/xml", u"text/xml", u"us-ascii"},
      {u"TEXT/XML-External-Parsed-Entity", u"TEXT/XML-External-Parsed-Entity", u"us-ascii"},
      {u"text/rss+XML", u"text/rss+XML", u"us-ascii"},
      {u"image/svg+xml", u"image/svg+xml", u""},
      {u"text/html; charset=UTF-8", u"text/html", u"UTF-8"},
      {u"text/html;CHARSET=\"koi8-r\"", u"text/html", u"koi8-r"},
      {u"multipart/form-data; boundary=xyz; charset=utf-8", u"multipart/form-data; boundary=xyz", u"utf-8"},
      {u"", u"", u""},
  };
  for (const Case& C : LCases) {
    const auto LRequest = RequestWith({u"Content-Type: " + C.Header});
    EXPECT_EQ(LRequest->ContentType(), C.ContentType) << StringToUtf8(C.Header);
    EXPECT_EQ(LRequest->CharSet(), C.CharSet) << StringToUtf8(C.Header);
  }
}

TEST(IdHTTPHeaderInfoTest, ContentTypeSetterKeepsOrEmptiesTheCharset) {
  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  LResponse.SetContentType(u"image/png");
  EXPECT_EQ(LResponse.ContentType(), u"image/png");
  EXPECT_TRUE(LResponse.CharSet().empty());

  LResponse.SetContentType(u"text/html");
  // No charset was given, so this is the default that comes with a text type.
  EXPECT_EQ(LResponse.CharSet(), u"ISO-8859-1");

  // A type that brings no charset leaves the one already chosen.
  LResponse.SetCharSet(u"utf-8");
  LResponse.SetContentType(u"image/png");
  EXPECT_EQ(LResponse.CharSet(), u"utf-8");

  // An empty type also empties the charset, even the "utf-8" that was set by hand and had survived
  // the change to image/png.
  LResponse.SetContentType(u"");
  EXPECT_TRUE(LResponse.ContentType().empty());
  EXPECT_TRUE(LResponse.CharSet().empty());
}

TEST(IdHTTPHeaderInfoTest, ContentLengthReadsOnlyPlainDecimalNumbers) {
  struct Case {
    String Header;
    std::int64_t Length;
  };
  // The whole value has to be decimal digits once the spaces around it are gone: "4x" is not read
  // as 4, and "$10" is not taken as a Pascal hex number. The largest std::int64_t is accepted, and
  // one more gives -1 where a wrapped number would be negative or wrong.
  const Case LCases[] = {
      {u"Content-Length:  42 ", 42},
      {u"Content-Length: 0", 0},
      {u"Content-Length: abc", -1},
      {u"Content-Length: 4x", -1},
      {u"Content-Length: -5", -1},
      {u"Content-Length: $10", -1},
      {u"Content-Length: 9223372036854775807", 9223372036854775807},
      {u"Content-Length: 9223372036854775808", -1},
      {u"Content-Length: 99999999999999999999999999", -1},
      {u"X-Other: 1", -1},
  };
  for (const Case& C : LCases) {
    const auto LRequest = RequestWith({C.Header});
    EXPECT_EQ(LRequest->ContentLength(), C.Length) << StringToUtf8(C.Header);
    // A length of 0 counts as given, so the test is >= 0 and not > 0.
    EXPECT_EQ(LRequest->HasContentLength(), C.Length >= 0) << StringToUtf8(C.Header);
  }
}

TEST(IdHTTPHeaderInfoTest, ContentRangeIsSplitIntoItsNumbers) {
  struct Case {
    String Header;
    String Units;
    std::int64_t Start, End, Instance;
  };
  // Each number is read by itself, and one that is missing, '*', malformed or too large becomes -1
  // without spoiling the others: "items 1-x/99999999999999999999" keeps its units and its start of
  // 1.
  const Case LCases[] = {
      {u"bytes 0-99/1000", u"bytes", 0, 99, 1000},
      {u"bytes */1000", u"bytes", -1, -1, 1000},
      {u"bytes 5-9/*", u"bytes", 5, 9, -1},
      {u"bytes", u"bytes", -1, -1, -1},
      {u"items 1-x/99999999999999999999", u"items", 1, -1, -1},
  };
  for (const Case& C : LCases) {
    const auto LRequest = RequestWith({u"Content-Range: " + C.Header});
    EXPECT_EQ(LRequest->ContentRangeUnits(), C.Units) << StringToUtf8(C.Header);
    EXPECT_EQ(LRequest->ContentRangeStart(), C.Start) << StringToUtf8(C.Header);
    EXPECT_EQ(LRequest->ContentRangeEnd(), C.End) << StringToUtf8(C.Header);
    EXPECT_EQ(LRequest->ContentRangeInstanceLength(), C.Instance) << StringToUtf8(C.Header);
  }
}

TEST(IdHTTPHeaderInfoTest, DatesAndExpiresReadAsTheyShould) {
  // The clock is read before and after parsing, because values counted from the present can only
  // be checked as lying between the two readings.
  const TDateTime LBefore = Now();
  const auto LRequest = RequestWith({u"Expires: 0", u"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"});
  const TDateTime LAfter = Now();
  // Without a "Date" header the date is the time of parsing.
  EXPECT_GE(LRequest->Date(), LBefore);
  EXPECT_LE(LRequest->Date(), LAfter);
  // A plain number in Expires is a count of seconds from now, so 0 means the moment of parsing.
  EXPECT_GE(LRequest->Expires(), LBefore);
  EXPECT_LE(LRequest->Expires(), LAfter);
  // Expected through the same date function, so the line holds in whatever zone the test runs.
  EXPECT_EQ(LRequest->LastModified(), HttpDateToLocalTime(u"Sun, 06 Nov 1994 08:49:37 GMT"));

  // A negative number is neither a delay nor a date, and the field stays unset.
  EXPECT_EQ(RequestWith({u"Expires: -5"})->Expires(), 0);
  EXPECT_EQ(RequestWith({u"Expires: soon"})->Expires(), 0);
  // A Date header that cannot be read gives 0; the time of parsing stands in only when the header
  // is absent.
  EXPECT_EQ(RequestWith({u"Date: not a date"})->Date(), 0);
  EXPECT_EQ(RequestWith({})->LastModified(), 0);
  const TDateTime LInAnHour = RequestWith({u"Expires: 3600"})->Expires();
  // 3600 seconds are 1/24 of a day. One second of slack on each side takes up the rounding of day
  // fractions, and the upper bound reads the clock again because time has passed since LBefore.
  EXPECT_GT(LInAnHour, LBefore + 3599.0 / SecsPerDay);
  EXPECT_LT(LInAnHour, Now() + 3601.0 / SecsPerDay);
}

TEST(IdHTTPHeaderInfoTest, RequestFieldsComeFromTheirHeaders) {
  const auto LRequest = RequestWith({
      u"host: example.org",
      u"Accept: text/html,",
      u" application/xml",
      u"User-Agent: curl/8",
      u"X-HTTP-Method-Override: delete",
      u"Range: bytes=0-1",
      u"Connection: keep-alive",
      u"Transfer-Encoding: chunked",
  });
  EXPECT_EQ(LRequest->Host(), u"example.org");
  // The folded line is joined to the one before it and its leading space is kept, which gives
  // "text/html, application/xml" as one value.
  EXPECT_EQ(LRequest->Accept(), u"text/html, application/xml");
  EXPECT_EQ(LRequest->UserAgent(), u"curl/8");
  EXPECT_EQ(LRequest->MethodOverride(), u"delete");
  EXPECT_EQ(LRequest->Ranges()->Count(), 1);
  EXPECT_EQ(LRequest->Connection(), u"keep-alive");
  EXPECT_EQ(LRequest->TransferEncoding(), u"chunked");
  EXPECT_TRUE(LRequest->Referer().empty());
}

TEST(IdHTTPHeaderInfoTest, RangeTextParsesAndFormatsBack) {
  TIdEntityRanges LRanges;
  LRanges.SetText(u" bytes=0-99, 200-, -50 ");
  // Stops the test on a wrong count, since Items throws for an index that does not exist.
  ASSERT_EQ(LRanges.Count(), 3);
  EXPECT_EQ(LRanges.Units(), u"bytes");
  EXPECT_EQ(LRanges.Items(0).StartPos(), 0);
  EXPECT_EQ(LRanges.Items(0).EndPos(), 99);
  EXPECT_EQ(LRanges.Items(1).StartPos(), 200);
  // "200-" has no end, which means up to the end of the content, and is kept as -1.
  EXPECT_EQ(LRanges.Items(1).EndPos(), -1);
  // "-50" asks for the last 50 units: there is no start, and the number is held as the suffix
  // length, not as an end position.
  EXPECT_EQ(LRanges.Items(2).StartPos(), -1);
  EXPECT_EQ(LRanges.Items(2).SuffixLength(), 50);
  // Writing drops the spaces that followed the commas.
  EXPECT_EQ(LRanges.Text(), u"bytes=0-99,200-,-50");
  EXPECT_THROW(LRanges.Items(3), EIdException);

  struct Case {
    String In;
    String Units;
    int Count;
    String Out;
  };
  // Without a unit before '=' the units are "bytes", and empty pieces between commas are skipped.
  // A piece that cannot be read still counts as a range but writes nothing, so "bytes=x-5" has a
  // count of 1 and an empty text. Count and Text therefore have to be checked separately.
  const Case LCases[] = {
      {u"", u"bytes", 0, u""},
      {u"=", u"bytes", 0, u""},
      {u"0-1", u"bytes", 1, u"bytes=0-1"},
      {u" items = 1-2 ,,", u"items", 1, u"items=1-2"},
      {u"bytes=x-5", u"bytes", 1, u""},  // no start: nothing a client could send back
      {u"bytes=-x", u"bytes", 1, u""},
      {u"bytes=99999999999999999999-", u"bytes", 1, u""},
      {u"bytes=5 - 9", u"bytes", 1, u"bytes=5-"},
  };
  for (const Case& C : LCases) {
    // The same object serves each row, so SetText has to replace what it held: the first row
    // starts with three ranges left from above and must end with none.
    LRanges.SetText(C.In);
    EXPECT_EQ(LRanges.Units(), C.Units) << StringToUtf8(C.In);
    EXPECT_EQ(LRanges.Count(), C.Count) << StringToUtf8(C.In);
    EXPECT_EQ(LRanges.Text(), C.Out) << StringToUtf8(C.In);
  }

  TIdHTTPRequestInfo LRequest(nullptr);
  // The range text of a request is stored in its Ranges object, and Range puts it together from
  // there.
  LRequest.SetRange(u"bytes=1-2,-3");
  EXPECT_EQ(LRequest.Range(), u"bytes=1-2,-3");
  // Blank units fall back to "bytes", as they do when a text is read.
  LRequest.Ranges()->SetUnits(u"  ");
  EXPECT_EQ(LRequest.Ranges()->Units(), u"bytes");
}

TEST(IdHTTPHeaderInfoTest, ManyRangePiecesAreAllKept) {
  String LText = u"bytes=";
  for (int I = 0; I < 200000; ++I) {
    LText += u"1-2,";
  }
  TIdEntityRanges LRanges;
  LRanges.SetText(LText);
  EXPECT_EQ(LRanges.Count(), 200000);
  // The comma at the end opens no further piece, so the written text is the input without its last
  // character.
  EXPECT_EQ(LRanges.Text(), LText.substr(0, LText.size() - 1));
}

TEST(IdHTTPHeaderInfoTest, ResponseHeadersComeInTheirFixedOrder) {
  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  // A TDateTime counts days, so the time is added as a fraction; three hours are 0.125.
  const TDateTime LDate = EncodeDate(2021, 1, 1) + EncodeTime(3, 0, 0, 0);
  // The fields are set in an order unlike the expected one, so a list that only followed the calls
  // would fail.
  LResponse.SetAuthRealm(u"tour");
  LResponse.SetLocation(u"/elsewhere");
  LResponse.SetServerSoftware(u"Lumaris");
  LResponse.SetLastModified(LDate);
  LResponse.SetAcceptRanges(u"bytes");
  LResponse.SetContentRangeStart(0);
  LResponse.SetContentRangeEnd(99);
  LResponse.SetContentRangeInstanceLength(1000);
  // Two custom lines of one name are both kept, in the order they were added.
  LResponse.CustomHeaders()->AddValue(u"X-Custom", u"1");
  LResponse.CustomHeaders()->AddValue(u"X-Custom", u"2");
  LResponse.SetTransferEncoding(u"identity");
  LResponse.SetPragma(u"no-cache");
  LResponse.SetExpires(LDate);
  LResponse.SetETag(u"\"e1\"");
  LResponse.SetDate(LDate);
  LResponse.SetCacheControl(u"no-store");
  // Zero is written as a header, because only a negative length means that none was given.
  LResponse.SetContentLength(0);
  LResponse.SetContentType(u"text/html");
  LResponse.SetCharSet(u"utf-8");
  LResponse.SetContentLanguage(u"en");
  LResponse.SetContentEncoding(u"gzip");
  LResponse.SetContentDisposition(u"inline");
  LResponse.SetContentVersion(u"1");
  LResponse.SetCloseConnection(true);
  LResponse.HeadersFromFields();

  // Taken from the date function, so the expected lines do not depend on the zone of the machine.
  const String LHttpDate = LocalTimeToHttpDate(LDate);
  // The fields shared with requests come first, then the custom lines, then the ones that belong
  // to a response. The range units were not set above, so "bytes" is their starting value.
  const std::vector<String> LExpected = {
      u"Connection: close",
      u"Content-Version: 1",
      u"Content-Disposition: inline",
      u"Content-Encoding: gzip",
      u"Content-Language: en",
      u"Content-Type: text/html; charset=utf-8",
      u"Content-Length: 0",
      u"Cache-control: no-store",
      u"Date: " + LHttpDate,
      u"ETag: \"e1\"",
      u"Expires: " + LHttpDate,
      u"Pragma: no-cache",
      u"Transfer-Encoding: identity",
      u"X-Custom: 1",
      u"X-Custom: 2",
      u"Content-Range: bytes 0-99/1000",
      u"Accept-Ranges: bytes",
      u"Last-Modified: " + LHttpDate,
      u"Server: Lumaris",
      u"Location: /elsewhere",
      u"WWW-Authenticate: Basic realm=\"tour\"",
  };
  EXPECT_EQ(Lines(*LResponse.RawHeaders()), LExpected);

  // A second build starts from scratch.
  LResponse.HeadersFromFields();
  EXPECT_EQ(Lines(*LResponse.RawHeaders()), LExpected);
}

TEST(IdHTTPHeaderInfoTest, ResponseHeadersLeaveOutUnsetFields) {
  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  LResponse.HeadersFromFields();
  EXPECT_EQ(LResponse.RawHeaders()->Count(), 0);

  LResponse.SetContentLength(0);
  LResponse.SetContentRangeInstanceLength(500);
  LResponse.SetContentRangeUnits(u"items");
  LResponse.SetCharSet(u"a b");  // a charset without a content type gives no line
  LResponse.HeadersFromFields();
  EXPECT_EQ(Lines(*LResponse.RawHeaders()), (std::vector<String>{u"Content-Length: 0", u"Content-Range: items */500"}));

  LResponse.SetContentType(u"text/plain");
  LResponse.HeadersFromFields();
  // Setting a type that brings its own charset replaces the one set before, so "a b" is gone. A
  // charset meant to last has to be set after such a type.
  EXPECT_EQ(LResponse.RawHeaders()->GetValue(u"Content-Type"), u"text/plain; charset=ISO-8859-1");
}

TEST(IdHTTPHeaderInfoTest, FieldsReplaceCustomLinesOfTheirNameInPlace) {
  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  LResponse.CustomHeaders()->AddValue(u"server", u"Custom/1");
  LResponse.CustomHeaders()->AddValue(u"X-After", u"a");
  LResponse.HeadersFromFields();
  // The server field is empty here and so leaves the custom line alone.
  EXPECT_EQ(Lines(*LResponse.RawHeaders()), (std::vector<String>{u"server: Custom/1", u"X-After: a"}));

  LResponse.SetServerSoftware(u"Lumaris");
  LResponse.HeadersFromFields();
  // Names are matched without regard to case. The field takes over the place of the custom line
  // and brings its own spelling, so X-After stays second and no duplicate appears.
  EXPECT_EQ(Lines(*LResponse.RawHeaders()), (std::vector<String>{u"Server: Lumaris", u"X-After: a"}));
}

TEST(IdHTTPHeaderInfoTest, ResponseNoSetsTheStatusText) {
  struct Case {
    int No;
    String Text;
  };
  // The texts are compared exactly, including their case. A number with no text of its own, such
  // as 0 or 999, is kept as the number and gets "Unknown Response Code".
  const Case LCases[] = {
      {200, u"OK"},
      {203, u"Non-authoritative Information"},
      {302, u"Moved Temporarily"},
      {405, u"Method not allowed"},
      {413, u"Request Entity Too Long"},
      {414, u"Request-URI Too Long. 256 Chars max"},
      {416, u"Unknown Response Code"},
      {500, u"Internal Server Error"},
      {501, u"Not Implemented"},
      {504, u"Gateway timeout"},
      {505, u"HTTP version not supported"},
      {0, u"Unknown Response Code"},
      {999, u"Unknown Response Code"},
  };
  for (const Case& C : LCases) {
    // A new record for each row, so that a connection state left by one number cannot reach the
    // next; 404, which does change it, has its own test below.
    TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
    LResponse.SetResponseNo(C.No);
    EXPECT_EQ(LResponse.ResponseNo(), C.No);
    EXPECT_EQ(LResponse.ResponseText(), C.Text) << C.No;
    EXPECT_FALSE(LResponse.CloseConnection()) << C.No;
  }
}

TEST(IdHTTPHeaderInfoTest, NotFoundClosesTheConnectionUntilToldOtherwise) {
  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  LResponse.SetResponseNo(404);
  EXPECT_EQ(LResponse.ResponseText(), u"Not Found");
  // Setting the number alone has chosen to close. A handler that wants to keep the connection
  // after a 404 says so after setting the number, as the next step does.
  EXPECT_TRUE(LResponse.CloseConnection());
  EXPECT_EQ(LResponse.Connection(), u"close");

  LResponse.SetCloseConnection(false);
  EXPECT_EQ(LResponse.Connection(), u"keep-alive");

  // Redirect sets both the 302 status, with its text, and the Location field; the text "Not Found"
  // left by the earlier status must not remain.
  LResponse.Redirect(u"/new");
  EXPECT_EQ(LResponse.ResponseNo(), 302);
  EXPECT_EQ(LResponse.ResponseText(), u"Moved Temporarily");
  EXPECT_EQ(LResponse.Location(), u"/new");
}

TEST(IdHTTPHeaderInfoTest, ClearResetsTheFieldsItOwns) {
  const auto LRequest = RequestWith({
      u"Content-Type: text/plain",
      u"Content-Length: 5",
      u"Content-Range: bytes 0-4/5",
      u"Pragma: no-cache",
      u"Transfer-Encoding: chunked",
      u"Accept-Charset: utf-8",
      u"Range: bytes=0-4",
      u"X-HTTP-Method-Override: PUT",
      u"ETag: x",
      u"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
  });
  // Added to the custom list directly, which Clear does not touch, unlike the raw lines the
  // request was filled from.
  LRequest->CustomHeaders()->AddValue(u"X-Kept", u"1");
  LRequest->Clear();
  EXPECT_TRUE(LRequest->ContentType().empty());
  EXPECT_TRUE(LRequest->CharSet().empty());
  EXPECT_EQ(LRequest->ContentLength(), -1);
  EXPECT_FALSE(LRequest->HasContentLength());
  EXPECT_FALSE(LRequest->HasContentRange());
  EXPECT_FALSE(LRequest->HasContentRangeInstance());
  EXPECT_TRUE(LRequest->ETag().empty());
  // There was no Date header, so parsing had put the current time here; the 0 shows that Clear
  // resets it.
  EXPECT_EQ(LRequest->Date(), 0);
  EXPECT_EQ(LRequest->LastModified(), 0);
  EXPECT_EQ(LRequest->RawHeaders()->Count(), 0);
  EXPECT_TRUE(LRequest->AcceptCharSet().empty());
  EXPECT_EQ(LRequest->Ranges()->Count(), 0);
  EXPECT_TRUE(LRequest->MethodOverride().empty());
  // Left as they were.
  EXPECT_EQ(LRequest->Pragma(), u"no-cache");
  EXPECT_EQ(LRequest->TransferEncoding(), u"chunked");
  EXPECT_EQ(LRequest->CustomHeaders()->Count(), 1);

  TIdHTTPResponseInfo LResponse(nullptr, LRequest.get(), nullptr);
  LResponse.SetServerSoftware(u"s");
  LResponse.SetLocation(u"l");
  LResponse.SetAcceptRanges(u"bytes");
  LResponse.SetContentType(u"text/html");
  // This also sets Connection to "close", which gives the check for an empty Connection below
  // something to prove.
  LResponse.SetResponseNo(404);
  LResponse.Clear();
  EXPECT_TRUE(LResponse.ServerSoftware().empty());
  EXPECT_TRUE(LResponse.Location().empty());
  EXPECT_TRUE(LResponse.AcceptRanges().empty());
  EXPECT_TRUE(LResponse.CharSet().empty());
  EXPECT_TRUE(LResponse.Connection().empty());
  EXPECT_EQ(LResponse.ResponseNo(), 404);  // the status is not a header field
}

TEST(IdHTTPHeaderInfoTest, RecordHeaderOverridesAreSymmetric) {
  TIdHTTPRequestInfo LRequest(nullptr);
  LRequest.SetHost(u"h");
  LRequest.SetUserAgent(u"ua");
  LRequest.SetRange(u"bytes=-5");
  // The setter splits the charset off into its own field, and HeadersFromFields joins the two
  // again into one Content-Type line.
  LRequest.SetContentType(u"text/plain; charset=utf-8");
  LRequest.HeadersFromFields();
  EXPECT_EQ(Lines(*LRequest.RawHeaders()), (std::vector<String>{u"Content-Type: text/plain; charset=utf-8", u"Host: h",
                                                                u"User-Agent: ua", u"Range: bytes=-5"}));

  TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
  // The lines go straight into the raw list, so FieldsFromHeaders is tested on a response without
  // first writing one.
  LResponse.RawHeaders()->AddValue(u"Location", u"/x");
  LResponse.RawHeaders()->AddValue(u"Server", u"s/1");
  LResponse.RawHeaders()->AddValue(u"Accept-Ranges", u"none");
  LResponse.FieldsFromHeaders();
  EXPECT_EQ(LResponse.Location(), u"/x");
  EXPECT_EQ(LResponse.ServerSoftware(), u"s/1");
  EXPECT_EQ(LResponse.AcceptRanges(), u"none");
}

TEST(IdHTTPHeaderInfoTest, ContentStreamIsFreedOnlyWhenOwned) {
  bool LFirstDeleted = false;
  bool LSecondDeleted = false;
  bool LThirdDeleted = false;
  // Declared after its flag, so it is destroyed before it; the destructor still writes to the
  // bool.
  TWatchedStream LThird(LThirdDeleted);
  {
    TIdHTTPResponseInfo LResponse(nullptr, nullptr, nullptr);
    // Passing a unique_ptr hands the stream over, and the response will delete it.
    LResponse.SetContentStream(std::make_unique<TWatchedStream>(LFirstDeleted));
    EXPECT_TRUE(LResponse.FreeContentStream());
    // Replacing an owned stream frees it.
    LResponse.SetContentStream(std::make_unique<TWatchedStream>(LSecondDeleted));
    EXPECT_TRUE(LFirstDeleted);
    // Releasing an owned stream deletes it at once and leaves a null pointer.
    LResponse.ReleaseContentStream();
    EXPECT_TRUE(LSecondDeleted);
    EXPECT_EQ(LResponse.ContentStream(), nullptr);

    // A plain pointer is only borrowed: FreeContentStream turns false, and the caller keeps the
    // duty to delete.
    LResponse.SetContentStream(&LThird);
    EXPECT_FALSE(LResponse.FreeContentStream());
  }
  // The response has ended with the block above and has left the borrowed stream alive.
  EXPECT_FALSE(LThirdDeleted);
}

TEST(IdHTTPHeaderInfoTest, DecodeParamsSplitsAndDecodesEveryPiece) {
  struct Case {
    String Text;
    std::vector<String> Params;
  };
  // The text is split at '&' before it is decoded, so "a=%26" stays one piece and becomes "a=&".
  // In the same way '+' turns into a space while %2B yields a real plus. An empty piece at the
  // front or in the middle is kept, one at the end is not. Broken escapes vanish, so "a=%zz%"
  // leaves "a=".
  const Case LCases[] = {
      {u"a=1&b=2", {u"a=1", u"b=2"}},
      {u"a=1&a=2", {u"a=1", u"a=2"}},
      {u"&a=1", {u"", u"a=1"}},
      {u"a=1&", {u"a=1"}},
      {u"a=1&&b", {u"a=1", u"", u"b"}},
      {u"", {}},
      {u"q=a+b", {u"q=a b"}},
      {u"q=a%2Bb", {u"q=a+b"}},
      {u"x%3Dy=1", {u"x=y=1"}},
      {u"a=%26", {u"a=&"}},
      {u"a=%zz%", {u"a="}},
  };
  TIdHTTPRequestInfo LRequest(nullptr);
  // An entry from before, which the first row would show if DecodeParams added to the list without
  // emptying it.
  LRequest.Params()->Add(u"stale");
  for (const Case& C : LCases) {
    LRequest.DecodeParams(C.Text);
    EXPECT_EQ(ParamsOf(LRequest), C.Params) << StringToUtf8(C.Text);
  }
  LRequest.DecodeParams(u"a=1&b=2");
  EXPECT_EQ(LRequest.Params()->Values(u"b"), u"2");
}

TEST(IdHTTPHeaderInfoTest, DecodeParamsUsesTheRequestsCharset) {
  const auto LPlain = RequestWith({u"Content-Type: application/x-www-form-urlencoded"});
  LPlain->DecodeParams(u"n=%E9&u=%C3%A9");
  // Without a charset each decoded byte becomes one character, so %C3%A9 gives two characters and
  // %E9 gives one.
  EXPECT_EQ(ParamsOf(*LPlain), (std::vector<String>{u"n=\u00e9", u"u=\u00c3\u00a9"}));

  const auto LUtf8 = RequestWith({u"Content-Type: application/x-www-form-urlencoded; charset=utf-8"});
  LUtf8->DecodeParams(u"u=%C3%A9&p=%D0%BF");
  // With utf-8 the bytes are decoded together, so the same %C3%A9 gives the single character
  // U+00E9.
  EXPECT_EQ(ParamsOf(*LUtf8), (std::vector<String>{u"u=\u00e9", u"p=\u043f"}));
}

// Whatever a request record writes, a record reading those lines gets back, field by field.
TEST(IdHTTPHeaderInfoTest, RequestFieldsSurviveAWriteAndARead) {
  using TSetter = void (TIdHTTPRequestInfo::*)(String);
  using TGetter = const String& (TIdHTTPRequestInfo::*)() const;
  // Pairs of member pointers let one loop write and another read the text fields. A new field that
  // has a header of its own only needs its pair added here.
  const std::pair<TSetter, TGetter> LTextFields[] = {
      {&TIdHTTPRequestInfo::SetCacheControl, &TIdHTTPRequestInfo::CacheControl},
      {&TIdHTTPRequestInfo::SetConnection, &TIdHTTPRequestInfo::Connection},
      {&TIdHTTPRequestInfo::SetContentVersion, &TIdHTTPRequestInfo::ContentVersion},
      {&TIdHTTPRequestInfo::SetContentDisposition, &TIdHTTPRequestInfo::ContentDisposition},
      {&TIdHTTPRequestInfo::SetContentEncoding, &TIdHTTPRequestInfo::ContentEncoding},
      {&TIdHTTPRequestInfo::SetContentLanguage, &TIdHTTPRequestInfo::ContentLanguage},
      {&TIdHTTPRequestInfo::SetETag, &TIdHTTPRequestInfo::ETag},
      {&TIdHTTPRequestInfo::SetPragma, &TIdHTTPRequestInfo::Pragma},
      {&TIdHTTPRequestInfo::SetTransferEncoding, &TIdHTTPRequestInfo::TransferEncoding},
      {&TIdHTTPRequestInfo::SetAccept, &TIdHTTPRequestInfo::Accept},
      {&TIdHTTPRequestInfo::SetAcceptCharSet, &TIdHTTPRequestInfo::AcceptCharSet},
      {&TIdHTTPRequestInfo::SetAcceptEncoding, &TIdHTTPRequestInfo::AcceptEncoding},
      {&TIdHTTPRequestInfo::SetAcceptLanguage, &TIdHTTPRequestInfo::AcceptLanguage},
      {&TIdHTTPRequestInfo::SetHost, &TIdHTTPRequestInfo::Host},
      {&TIdHTTPRequestInfo::SetFrom, &TIdHTTPRequestInfo::From},
      {&TIdHTTPRequestInfo::SetReferer, &TIdHTTPRequestInfo::Referer},
      {&TIdHTTPRequestInfo::SetUserAgent, &TIdHTTPRequestInfo::UserAgent},
      {&TIdHTTPRequestInfo::SetMethodOverride, &TIdHTTPRequestInfo::MethodOverride},
  };
  TIdHTTPRequestInfo LWritten(nullptr);
  int LNumber = 0;
  // Each field gets its own number, so two fields that swapped or shared a header would not
  // compare equal later.
  for (const auto& [LSet, LGet] : LTextFields) {
    (LWritten.*LSet)(u"value " + IntToStr(++LNumber));
  }
  const TDateTime LDate = EncodeDate(2021, 1, 1) + EncodeTime(3, 0, 0, 0);
  LWritten.SetDate(LDate);
  // One day after the Date value, so that mixing up the two date headers would show.
  LWritten.SetExpires(LDate + 1);
  LWritten.SetRange(u"bytes=0-9");
  LWritten.HeadersFromFields();

  TIdHTTPRequestInfo LRead(nullptr);
  // Only the raw lines pass from one record to the other, as they would over a connection; the
  // fields of LRead come from parsing alone.
  LRead.RawHeaders()->AddStrings(*LWritten.RawHeaders());
  LRead.FieldsFromHeaders();
  for (const auto& [LSet, LGet] : LTextFields) {
    EXPECT_EQ((LRead.*LGet)(), (LWritten.*LGet)());
  }
  // A date goes from local time to GMT text and back, which may leave the double off in its last
  // digits. The margin of 1e-9 days is under a tenth of a millisecond, far less than the
  // one-second step of the header.
  EXPECT_NEAR(LRead.Date(), LDate, 1e-9);
  EXPECT_NEAR(LRead.Expires(), LDate + 1, 1e-9);
  EXPECT_EQ(LRead.Range(), u"bytes=0-9");
}
