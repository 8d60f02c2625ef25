// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPRequestCycle.h"

#include "http/IdCookie.h"
#include "http/IdCustomHTTPServer.h"
#include "http/IdHTTPException.h"
#include "io/IdException.h"
#include "io/IdGlobal.h"
#include "http/IdGlobalProtocols.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHeaderList.h"
#include "io/IdIOHandler.h"
#include "io/IdSocketHandle.h"
#include "tcp/IdTCPConnection.h"
#include "http/IdURI.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// The socket errors that mean the peer has gone (aborted, reset, shut down, or a send to a
// peer that has closed): nobody is left to tell, so the connection ends without a report.
bool PeerHasGone(int AErrorCode) {
  return AErrorCode == Id_WSAECONNABORTED || AErrorCode == Id_WSAECONNRESET || AErrorCode == Id_WSAESHUTDOWN ||
         AErrorCode == Id_WSAEPIPE;
}

// One part of the version word: a decimal number, -1 when empty or anything else.
int VersionPart(std::u16string_view AText) {
  const String LText = Trim(AText);
  if (LText.empty()) {
    return -1;
  }
  const bool LNegative = LText[0] == u'-';
  // The sign is stepped over here and applied at the return, so "+1" gives 1 and "-3" gives -3. A
  // sign with no digit after it counts as no number.
  const std::size_t LFirst = LNegative || LText[0] == u'+' ? 1 : 0;
  if (LFirst == LText.size()) {
    return -1;
  }
  std::int64_t LValue = 0;
  for (std::size_t I = LFirst; I < LText.size(); ++I) {
    if (!IsDecimalDigit(LText[I])) {
      return -1;
    }
    LValue = LValue * 10 + (LText[I] - u'0');
    // Testing after each digit keeps the 64-bit value within about ten times the int range, so
    // even a very long run of digits cannot overflow it.
    if (LValue > std::numeric_limits<int>::max()) {
      return -1;
    }
  }
  return static_cast<int>(LNegative ? -LValue : LValue);
}

// Negative, so it cannot be mistaken for a parsed size, which is 0 or more.
constexpr std::int64_t ChunkSizeTooLarge = -1;

// The size on a chunk's first line, extensions cut off: 0 when it is no hexadecimal
// number, ChunkSizeTooLarge when it does not fit a 32-bit signed number.
std::int64_t ChunkSize(std::u16string_view ALine) {
  // Without a semicolon find gives npos and the whole line is taken. "1A;name=x" is cut to "1A",
  // which gives 1 * 16 + 10 = 26.
  const String LText = Trim(ALine.substr(0, ALine.find(u';')));
  std::int64_t LSize = 0;
  bool LTooLarge = false;
  for (const char16_t LChar : LText) {
    const int LDigit = HexDigitToInt(LChar);
    if (LDigit < 0) {
      return 0;
    }
    LSize = LSize * 16 + LDigit;
    if (LSize > std::numeric_limits<std::int32_t>::max()) {
      // The flag remembers the overflow while the value starts again from 0, so further digits
      // cannot overflow 64 bits. The loop still runs to the end, because a later character that is
      // no hex digit makes the result 0: "80000000" is too large by one, "80000000g" gives 0.
      LTooLarge = true;
      LSize = 0;
    }
  }
  return LTooLarge ? ChunkSizeTooLarge : LSize;
}

// A refusal: status line and headers only, and the connection ends after it.
void Refuse(TIdHTTPResponseInfo& AResponseInfo, int AResponseNo) {
  AResponseInfo.SetResponseNo(AResponseNo);
  if (AResponseNo == 431) {
    AResponseInfo.SetResponseText(u"Request Header Fields Too Large");
  }
  // Set before WriteHeader, which builds the header lines from the response's fields. The callers
  // in turn return without reading further, so what is left of the request stays unread on a
  // connection that is about to close.
  AResponseInfo.SetCloseConnection(true);
  AResponseInfo.WriteHeader();
}

// The bytes a header line took on the wire, its line end included: the ASCII decoding
// gives one character per byte.
int LineBytes(const String& ALine) { return static_cast<int>(ALine.size()) + 2; }

// The whole text is compared, so a parameter such as "; charset=utf-8" would make it fail.
// ServeRequest therefore passes only the main item of the content type.
bool IsFormMediaType(std::u16string_view AMediaType) {
  return SameText(AMediaType, u"application/x-www-form-urlencoded");
}

}  // namespace

THTTPCommandType TIdHTTPRequestCycle::LookupCommandType(std::u16string_view AText) {
  // The index of a match is cast straight to THTTPCommandType, so these words must stay in the
  // order of that enumeration.
  static constexpr std::u16string_view Commands[] = {u"UNKNOWN", u"HEAD", u"GET",   u"POST",
                                                     u"DELETE",  u"PUT",  u"TRACE", u"OPTIONS"};
  for (std::size_t I = 0; I < std::size(Commands); ++I) {
    if (SameText(AText, Commands[I])) {
      return static_cast<THTTPCommandType>(I);
    }
  }
  return hcUnknown;
}

String TIdHTTPRequestCycle::ReadLineOrTimeout(TIdIOHandler* AIOHandler) {
  String LLine = AIOHandler->ReadLn();
  // A timed-out ReadLn returns normally, and only this flag tells its result from an empty line
  // that was really received. It must be asked before the handler reads again.
  if (AIOHandler->ReadLnTimedout()) {
    throw EIdReadTimeout();
  }
  return LLine;
}

void TIdHTTPRequestCycle::Execute(TIdContext* AContext) {
  TIdTCPConnection* LConnection = AContext->Connection();
  try {
    while (ServeRequest(AContext)) {
    }
  } catch (const EIdSocketError& E) {
    // Closing comes before the decision to rethrow, so the connection is closed on both ways out.
    LConnection->Disconnect(false);
    if (!PeerHasGone(E.LastError())) {
      throw;
    }
  } catch (const EIdClosedSocket&) {
    LConnection->Disconnect(true);
  } catch (...) {
    // Failures raised while a request is parsed, such as EIdHTTPErrorParsingCommand, also end
    // here: the client gets no status line, and the caller gets the exception after the close.
    LConnection->Disconnect(false);
    throw;
  }
  LConnection->Disconnect(false);
}

bool TIdHTTPRequestCycle::ServeRequest(TIdContext* AContext) {
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  LIOHandler->SetReadTimeout(FServer.ReadTimeout());
  // One start time serves the request line and the header block together, so a client cannot gain
  // time by sending line after line slowly. With a HeaderTimeout of 5000 and a request line that
  // took 3000, the headers have 2000 left.
  const std::uint32_t LHeadStart = TickCount();
  String LRawCommand;
  // At this point there is no request or response record yet, so a positive status goes out
  // through RefuseUnread. A negative one closes without an answer.
  if (const int LRefusal = ReceiveRequestLine(LIOHandler, LHeadStart, LRawCommand); LRefusal != 0) {
    if (LRefusal > 0) {
      RefuseUnread(AContext, LRefusal);
    }
    return false;
  }
  // The version is what follows the last space, so spaces inside the target survive: "GET /a b
  // HTTP/1.1" keeps "/a b" as its target.
  const auto LLastSpace = LRawCommand.rfind(u' ');
  if (LLastSpace == String::npos) {
    throw EIdHTTPErrorParsingCommand();
  }

  // Declared in this order so the response goes first; it may still refer to the request.
  TIdHTTPRequestInfo LRequestInfo(&FServer);
  TIdHTTPResponseInfo LResponseInfo(&FServer, &LRequestInfo, AContext->Connection());
  LResponseInfo.SetServerSoftware(Trim(FServer.ServerSoftware()));
  // Must precede ReceiveHeaderBlock, which reads its line limit back from the handler.
  LIOHandler->SetMaxCapturedLines(FServer.MaximumHeaderLineCount());

  ReadRequestLine(LRequestInfo, LRawCommand, LLastSpace);
  LRequestInfo.RawHeaders()->Clear();
  if (const int LRefusal = ReceiveHeaderBlock(LIOHandler, LHeadStart, LRequestInfo.RawHeaders()); LRefusal != 0) {
    Refuse(LResponseInfo, LRefusal);
    return false;
  }
  // The steps below depend on these fields: ClosesAfter looks at Connection, ReadTarget at
  // MethodOverride and Host. ClosesAfter also needs the version numbers that ReadRequestLine has
  // set.
  LRequestInfo.FieldsFromHeaders();
  LResponseInfo.SetCloseConnection(ClosesAfter(LRequestInfo));
  ReadTarget(AContext, LRequestInfo, std::u16string_view(LRawCommand).substr(0, LLastSpace));

  if (!CheckRequestHeaders(AContext, LRequestInfo, LResponseInfo)) {
    return false;
  }
  const String LMediaType = HeaderMainItem(LRequestInfo.ContentType());
  if (!ReadRequestBody(AContext, LRequestInfo, LResponseInfo)) {
    return false;
  }
  // Runs after the body has been read, because the parameters of a form come out of PostStream.
  ReadRequestParams(AContext, LRequestInfo, IsFormMediaType(LMediaType));
  ReadRequestCookies(LRequestInfo);
  ReadRequestAuthorization(AContext, LRequestInfo);

  bool LContinueProcessing;
  FServer.FindSessionFromCookie(AContext, &LRequestInfo, LContinueProcessing, &LResponseInfo);
  // When processing is not to continue, no command handler runs and the response goes out as it
  // stands.
  if (LContinueProcessing) {
    DispatchCommand(AContext, LRequestInfo, LResponseInfo);
  }

  // A handler may have written the header itself, for example through ServeFile, and a second
  // WriteHeader would throw.
  if (!LResponseInfo.HeaderHasBeenWritten()) {
    LResponseInfo.WriteHeader();
  }
  // WriteContent clears the text and releases the stream, so content a handler has already sent
  // that way is not sent again.
  if (!LResponseInfo.ContentText().empty() || LResponseInfo.ContentStream() != nullptr) {
    LResponseInfo.WriteContent();
  }
  // Read last, because a handler can still change what ClosesAfter decided.
  return !LResponseInfo.CloseConnection();
}

int TIdHTTPRequestCycle::HeadTimeLeft(std::uint32_t AStart) const {
  const std::int32_t LTimeout = FServer.HeaderTimeout();
  if (LTimeout <= 0) {
    return IdTimeoutDefault;
  }
  // 0 still takes a line that is already buffered.
  return static_cast<int>(std::max<std::int64_t>(std::int64_t(LTimeout) - TickDiff(AStart, TickCount()), 0));
}

int TIdHTTPRequestCycle::ReceiveRequestLine(TIdIOHandler* AIOHandler, std::uint32_t AStart, String& VLine) const {
  const std::int32_t LLimit = FServer.MaximumRequestLineLength();
  try {
    VLine = AIOHandler->ReadLn(String(), HeadTimeLeft(AStart), LLimit > 0 ? LLimit : -1);
  } catch (const EIdReadLnMaxLineLengthExceeded&) {
    // Only a limit set on the server is answered with a status. Without one, the length error
    // comes from the handler's own bound and is passed on.
    if (LLimit > 0) {
      return 414;
    }
    throw;
  }
  if (!AIOHandler->ReadLnTimedout()) {
    return 0;
  }
  // A 408 belongs to the server's own HeaderTimeout. When that is off, the wait ended on the
  // handler's default, and this raises just as ReadLineOrTimeout does.
  if (FServer.HeaderTimeout() <= 0) {
    throw EIdReadTimeout();
  }
  // A client may open a connection ahead of the request it has yet to make, and take a
  // status as the answer to that request: one that sent nothing gets none.
  return AIOHandler->InputBufferIsEmpty() ? -1 : 408;
}

int TIdHTTPRequestCycle::ReceiveHeaderBlock(TIdIOHandler* AIOHandler, std::uint32_t AStart,
                                            TIdHeaderList* AHeaders) const {
  const std::int32_t LSizeLimit = FServer.MaximumHeaderBlockSize();
  const int LLineLimit = AIOHandler->MaxCapturedLines();
  int LBytesLeft = LSizeLimit;
  int LLineCount = 0;
  for (;;) {
    // At least 1, so that the empty line (its CR) still fits and no limit turns into none.
    const int LMaxLength = LSizeLimit > 0 ? std::max(std::min(LBytesLeft, AIOHandler->MaxLineLength()), 1) : -1;
    String LLine;
    try {
      LLine = AIOHandler->ReadLn(String(), HeadTimeLeft(AStart), LMaxLength);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
      if (LSizeLimit > 0) {
        return 431;
      }
      throw;
    }
    if (AIOHandler->ReadLnTimedout()) {
      if (FServer.HeaderTimeout() <= 0) {
        throw EIdReadTimeout();
      }
      return 408;
    }
    if (LLine.empty()) {
      return 0;
    }
    if (LLineLimit > 0 && LLineCount > LLineLimit) {
      // The same breach is a 431 answer when a block size limit is set and an exception when none
      // is.
      if (LSizeLimit > 0) {
        return 431;
      }
      throw EIdMaxCaptureLineExceeded();
    }
    if (LSizeLimit > 0) {
      // The budget covers the whole block, not one line. With a limit of 100, a line of 40
      // characters costs 42 and leaves 58; a next line of 57 characters costs 59, brings it to -1
      // and is refused.
      LBytesLeft -= LineBytes(LLine);
      if (LBytesLeft < 0) {
        return 431;
      }
    }
    ++LLineCount;
    AHeaders->Add(LLine);
  }
}

void TIdHTTPRequestCycle::RefuseUnread(TIdContext* AContext, int AResponseNo) const {
  // No request could be parsed, so an empty record takes its place for the response to refer to.
  TIdHTTPRequestInfo LRequestInfo(&FServer);
  TIdHTTPResponseInfo LResponseInfo(&FServer, &LRequestInfo, AContext->Connection());
  LResponseInfo.SetServerSoftware(Trim(FServer.ServerSoftware()));
  Refuse(LResponseInfo, AResponseNo);
}

void TIdHTTPRequestCycle::ReadRequestLine(TIdHTTPRequestInfo& ARequestInfo, const String& ARawCommand,
                                          std::size_t ALastSpace) {
  ARequestInfo.FRawHTTPCommand = ARawCommand;
  ARequestInfo.FVersion = ARawCommand.substr(ALastSpace + 1);
  const auto LSlash = ARequestInfo.FVersion.find(u'/');
  // "HTTP/1.1" leaves "1.1", giving major 1 and minor 1. "HTTP/1" gives 1 and -1, and a word
  // without a slash gives -1 for both.
  const std::u16string_view LNumbers =
      LSlash == String::npos ? std::u16string_view() : std::u16string_view(ARequestInfo.FVersion).substr(LSlash + 1);
  const auto LDot = LNumbers.find(u'.');
  ARequestInfo.FVersionMajor = VersionPart(LNumbers.substr(0, LDot));
  ARequestInfo.FVersionMinor =
      VersionPart(LDot == std::u16string_view::npos ? std::u16string_view() : LNumbers.substr(LDot + 1));
}

bool TIdHTTPRequestCycle::ClosesAfter(const TIdHTTPRequestInfo& ARequestInfo) const {
  if (!FServer.KeepAlive()) {
    return true;
  }
  // From 1.1 on a connection persists unless the client says close; before that it closes unless
  // the client asks for keep-alive.
  if (ARequestInfo.IsVersionAtLeast(1, 1)) {
    return SameText(ARequestInfo.Connection(), u"close");
  }
  return !SameText(ARequestInfo.Connection(), u"keep-alive");
}

void TIdHTTPRequestCycle::ReadTarget(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo,
                                     std::u16string_view ALine) {
  // ALine has already lost its version, so everything after the first space is target. "GET
  // /a/b?x=1" yields the method GET, the URI "/a/b" and the query "x=1".
  const auto LFirstSpace = ALine.find(u' ');
  const std::u16string_view LTarget =
      LFirstSpace == std::u16string_view::npos ? std::u16string_view() : ALine.substr(LFirstSpace + 1);
  // An override changes the command and how it is dispatched, but not FRawHTTPCommand, from which
  // SendsBody learns whether the client really sent HEAD.
  const std::u16string_view LMethod = ARequestInfo.MethodOverride().empty()
                                          ? ALine.substr(0, LFirstSpace)
                                          : std::u16string_view(ARequestInfo.MethodOverride());
  ARequestInfo.FCommand = UpperCase(LMethod);
  ARequestInfo.FCommandType = LookupCommandType(ARequestInfo.FCommand);
  if (const TIdSocketHandle* LBinding = AContext->Binding()) {
    ARequestInfo.FRemoteIP = LBinding->PeerIP();
  }

  const auto LQuestion = LTarget.find(u'?');
  ARequestInfo.FURI = LTarget.substr(0, LQuestion);
  if (LQuestion != std::u16string_view::npos) {
    ARequestInfo.FQueryParams = LTarget.substr(LQuestion + 1);
  }
  // The asterisk names the server as a whole, not a path, so it is not parsed as a URI.
  if (ARequestInfo.FURI == u"*") {
    ARequestInfo.FDocument = u"*";
    return;
  }
  const TIdURI LURI(ARequestInfo.FURI);
  // The URI is split first and decoded afterwards, so an encoded slash does not move the split
  // between path and document. FURI itself keeps the encoded form.
  ARequestInfo.FDocument = TIdURI::URLDecode(LURI.Path()) + TIdURI::URLDecode(LURI.Document());
  if (!LURI.Host().empty() && ARequestInfo.Host().empty()) {
    ARequestInfo.SetHost(LURI.Host());
  }
}

bool TIdHTTPRequestCycle::CheckRequestHeaders(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo,
                                              TIdHTTPResponseInfo& AResponseInfo) {
  if (!FServer.FireHeadersAvailable(AContext, ARequestInfo.URI(), ARequestInfo.RawHeaders())) {
    int LResponseNo;
    String LResponseText;
    String LContentText;
    FServer.FireHeadersBlocked(AContext, ARequestInfo.RawHeaders(), LResponseNo, LResponseText, LContentText);
    AResponseInfo.SetResponseNo(LResponseNo);
    // An empty text is not set, so it does not overwrite the text the response already has.
    if (!LResponseText.empty()) {
      AResponseInfo.SetResponseText(LResponseText);
    }
    // Content must be in place before WriteHeader, which works out the content length from it.
    AResponseInfo.SetContentText(LContentText);
    AResponseInfo.SetCloseConnection(true);
    AResponseInfo.WriteHeader();
    if (!LContentText.empty()) {
      AResponseInfo.WriteContent();
    }
    return false;
  }
  // Older versions skip both checks below: they need no Host header, and their Expect header is
  // not looked at.
  if (!ARequestInfo.IsVersionAtLeast(1, 1)) {
    return true;
  }
  // The header line itself counts, not a host taken from an absolute target.
  if (ARequestInfo.RawHeaders()->GetValue(u"Host").empty()) {
    Refuse(AResponseInfo, 400);
    return false;
  }
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  const String LExpectations = ARequestInfo.RawHeaders()->GetValue(u"Expect");
  // A client that has already begun its body waits for no interim answer.
  if (LExpectations.empty() || !LIOHandler->InputBufferIsEmpty()) {
    return true;
  }
  if (!FServer.FireHeaderExpectations(AContext, LExpectations)) {
    Refuse(AResponseInfo, 417);
    return false;
  }
  if (LowerCase(LExpectations).find(u"100-continue") != String::npos) {
    // Written directly to the handler, not through the response record, whose header then still
    // counts as unwritten and can follow as the final answer.
    LIOHandler->Write(ARequestInfo.Version() + u" 100 Continue\r\n\r\n");
  }
  return true;
}

void TIdHTTPRequestCycle::CreatePostStream(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo) {
  FServer.FireCreatePostStream(AContext, ARequestInfo.RawHeaders(), ARequestInfo.FPostStream);
  if (ARequestInfo.FPostStream == nullptr) {
    ARequestInfo.FPostStream = std::make_unique<TMemoryStream>();
  }
  ARequestInfo.FPostStream->SetPosition(0);
}

bool TIdHTTPRequestCycle::ReadRequestBody(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo,
                                          TIdHTTPResponseInfo& AResponseInfo) {
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  const String& LTransferEncoding = ARequestInfo.TransferEncoding();
  try {
    // Transfer-Encoding is examined before the length, so a chunked body is read by its chunks
    // even when a Content-Length came with it.
    if (!LTransferEncoding.empty() && !SameText(LTransferEncoding, u"identity")) {
      if (LowerCase(LTransferEncoding).find(u"chunked") == String::npos) {
        Refuse(AResponseInfo, 400);
        return false;
      }
      CreatePostStream(AContext, ARequestInfo);
      if (const int LRefusal = ReadChunkedBody(LIOHandler, ARequestInfo.PostStream()); LRefusal != 0) {
        Refuse(AResponseInfo, LRefusal);
        return false;
      }
      ARequestInfo.PostStream()->SetPosition(0);
      return true;
    }
    if (ARequestInfo.HasContentLength()) {
      const std::int64_t LLimit = FServer.MaximumContentLength();
      // A negative limit means none, while 0 admits only empty bodies. The announced length is
      // judged before a stream is created or a byte of the body is read.
      if (LLimit >= 0 && ARequestInfo.ContentLength() > LLimit) {
        Refuse(AResponseInfo, 413);
        return false;
      }
      // A declared length of 0 still gets a stream, so handlers can tell an empty body from none,
      // where PostStream may be null.
      CreatePostStream(AContext, ARequestInfo);
      if (ARequestInfo.ContentLength() > 0) {
        LIOHandler->ReadStream(ARequestInfo.PostStream(), ARequestInfo.ContentLength());
        ARequestInfo.PostStream()->SetPosition(0);
      }
      return true;
    }
  } catch (const EIdReadTimeout&) {
    // Only a ReadTimeout set on the server ends a body's wait; nothing has been sent yet.
    Refuse(AResponseInfo, 408);
    return false;
  }
  // No body declared: bytes that are already waiting are a body nobody announced.
  if (LIOHandler->InputBufferIsEmpty()) {
    // An empty buffer only shows that nothing has been fetched yet, so the source is asked briefly
    // before the request is taken to have no body.
    LIOHandler->CheckForDataOnSource(1);
  }
  if (!LIOHandler->InputBufferIsEmpty()) {
    Refuse(AResponseInfo, 411);
    return false;
  }
  return true;
}

int TIdHTTPRequestCycle::ReadChunkedBody(TIdIOHandler* AIOHandler, TStream* APostStream) const {
  const std::int64_t LLimit = FServer.MaximumContentLength();
  std::int64_t LTotal = 0;
  for (;;) {
    const std::int64_t LSize = ChunkSize(ReadLineOrTimeout(AIOHandler));
    if (LSize == ChunkSizeTooLarge) {
      return 400;
    }
    if (LSize == 0) {
      break;
    }
    // The chunk is counted before it is read, so one that breaks the limit never reaches the
    // stream: with a limit of 1000, chunks of 600 and 500 make 1100 and the second is refused.
    LTotal += LSize;
    if (LLimit >= 0 && LTotal > LLimit) {
      return 413;
    }
    AIOHandler->ReadStream(APostStream, LSize);
    // Takes the line end that follows the chunk's data; left in place, it would be read as the
    // next chunk's size line.
    ReadLineOrTimeout(AIOHandler);
  }
  // Trailer headers are not kept, but count like a header block.
  const std::int32_t LSizeLimit = FServer.MaximumHeaderBlockSize();
  int LBytesLeft = LSizeLimit;
  // Trailer lines must be consumed up to the empty line, or they would be taken for the next
  // request on a kept connection.
  for (String LLine = ReadLineOrTimeout(AIOHandler); !LLine.empty(); LLine = ReadLineOrTimeout(AIOHandler)) {
    if (LSizeLimit > 0) {
      LBytesLeft -= LineBytes(LLine);
      if (LBytesLeft < 0) {
        return 431;
      }
    }
  }
  return 0;
}

void TIdHTTPRequestCycle::ReadRequestParams(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, bool AIsForm) {
  if (AIsForm && ARequestInfo.PostStream() != nullptr) {
    TStream* LPostStream = ARequestInfo.PostStream();
    LPostStream->SetPosition(0);
    ARequestInfo.FFormParams = ReadTextFromStream(LPostStream, -1, TextEncodingOfKind(ek8Bit));
    // Fired once the text is held in FFormParams; nothing further in this method reads the stream.
    FServer.FireDoneWithPostStream(AContext, &ARequestInfo);
  }
  // Form parameters come first and the query after them: "a=1" in the body and "b=2" in the URI
  // give "a=1&b=2". The separator is added only when both are present.
  ARequestInfo.FUnparsedParams = ARequestInfo.FFormParams;
  if (!ARequestInfo.FQueryParams.empty()) {
    if (!ARequestInfo.FUnparsedParams.empty()) {
      ARequestInfo.FUnparsedParams += u'&';
    }
    ARequestInfo.FUnparsedParams += ARequestInfo.FQueryParams;
  }
  if (FServer.ParseParams()) {
    ARequestInfo.DecodeParams(AIsForm ? ARequestInfo.FUnparsedParams : ARequestInfo.FQueryParams);
  }
}

void TIdHTTPRequestCycle::ReadRequestCookies(TIdHTTPRequestInfo& ARequestInfo) {
  TStringList LCookies;
  ARequestInfo.RawHeaders()->Extract(u"Cookie", LCookies);
  ARequestInfo.Cookies()->AddClientCookies(LCookies);
}

void TIdHTTPRequestCycle::ReadRequestAuthorization(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo) {
  const String LAuthorization = ARequestInfo.RawHeaders()->GetValue(u"Authorization");
  if (LAuthorization.empty()) {
    return;
  }
  // Without a space the whole value is the scheme and the data stays empty.
  const auto LSpace = LAuthorization.find(u' ');
  const String LAuthType = LAuthorization.substr(0, LSpace);
  const String LAuthData = LSpace == String::npos ? String() : LAuthorization.substr(LSpace + 1);
  ARequestInfo.FAuthExists = FServer.ParseAuthorization(AContext, LAuthType, LAuthData, ARequestInfo.FAuthUsername,
                                                        ARequestInfo.FAuthPassword);
  // A request without the header passes, but one whose header is not accepted raises. This happens
  // outside DispatchCommand's handlers, so Execute closes the connection and no 500 is sent.
  if (!ARequestInfo.FAuthExists) {
    throw EIdHTTPUnsupportedAuthorisationScheme();
  }
}

void TIdHTTPRequestCycle::DispatchCommand(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo,
                                          TIdHTTPResponseInfo& AResponseInfo) {
  // A handler's failure becomes a 500 answer carrying its message; a socket failure is the
  // connection's and ends it.
  auto LAnswerFailure = [&](const std::exception& AException, String AMessage) {
    // The answer is filled in before the event fires, so the event sees it and can still change
    // it. ServeRequest writes it afterwards.
    AResponseInfo.SetResponseNo(500);
    AResponseInfo.SetContentText(std::move(AMessage));
    FServer.FireCommandError(AContext, &ARequestInfo, &AResponseInfo, AException);
  };
  try {
    switch (ARequestInfo.CommandType()) {
      // HEAD goes to the same handler as GET, which may set content as usual; WriteContent leaves
      // the body out when the request line said HEAD.
      case hcHEAD:
      case hcGET:
      case hcPOST: FServer.FireCommandGet(AContext, &ARequestInfo, &AResponseInfo); break;
      default: FServer.FireCommandOther(AContext, &ARequestInfo, &AResponseInfo); break;
    }
  } catch (const EIdSocketError&) {
    // Has to stand before the more general clauses, which would otherwise turn a broken connection
    // into a 500 answer. Execute receives it and closes.
    throw;
  } catch (const Exception& E) {
    // Exception is itself a std::exception, so it is caught first to use its own String message;
    // other exceptions offer only the narrow text of what(), which is converted from UTF-8.
    LAnswerFailure(E, E.Message());
  } catch (const std::exception& E) {
    LAnswerFailure(E, Utf8ToString(E.what()));
  }
}
