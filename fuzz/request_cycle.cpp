// SPDX-License-Identifier: Apache-2.0
// Whole requests from strangers, through the request cycle over an in-memory connection:
// whatever arrives, the cycle must end, and everything it writes must be a response (or
// the interim "100 Continue" in front of one).
//
// The first byte picks the settings: bit 0 keep-alive, bit 1 sessions, bits 2-6 the size
// of the pieces the rest arrives in (0: all at once), bit 7 small limits on the request line,
// the header block, the body and the time to read them (none without it).
#include "ConnectionRun.h"
#include "http/IdCookie.h"
#include "io/IdException.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHTTPServer.h"
#include "http/IdHTTPSession.h"
#include "rtl/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// A handler that uses what the cycle fills in and answers in several ways.
void Answer(TIdContext*, TIdHTTPRequestInfo* ARequest, TIdHTTPResponseInfo* AResponse) {
  const String& LDocument = ARequest->Document();
  if (LDocument.find(u'!') != String::npos) {
    throw EIdException(u"The handler failed.");
  }
  if (LDocument.find(u"/stream") == 0) {
    auto LStream = std::make_unique<TMemoryStream>();
    LStream->WriteBuffer(LDocument.data(), static_cast<std::int64_t>(LDocument.size() * sizeof(char16_t)));
    AResponse->SetContentStream(std::move(LStream));
  } else if (LDocument.find(u"/logout") == 0) {
    AResponse->CloseSession();
  } else if (LDocument.find(u"/auth") == 0) {
    AResponse->SetAuthRealm(ARequest->AuthUsername());
  } else {
    AResponse->SetContentType(u"text/plain; charset=utf-8");
    AResponse->SetContentText(LDocument + ARequest->UnparsedParams() + IntToStr(ARequest->Cookies()->Count()));
  }
}

TIdHTTPServer& Server() {
  static TIdHTTPServer* LServer = [] {
    auto* LNew = new TIdServer<TIdHTTPServer>();
    LNew->SetOnCommandGet(Answer);
    LNew->SetOnCommandOther(Answer);
    LNew->SetSessionList(new TIdHTTPDefaultSessionList(LNew));
    LNew->SetAutoStartSession(true);
    return LNew;
  }();
  return *LServer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  TIdHTTPServer& LServer = Server();
  LServer.SetKeepAlive((AData[0] & 1) != 0);
  LServer.SetSessionState((AData[0] & 2) != 0);
  const std::size_t LPiece = (AData[0] >> 2) & 0x1F;
  const bool LLimited = (AData[0] & 0x80) != 0;
  LServer.SetMaximumRequestLineLength(LLimited ? 64 : TIdHTTPServer::IdMaximumRequestLineLengthDefault);
  LServer.SetMaximumHeaderBlockSize(LLimited ? 256 : TIdHTTPServer::IdMaximumHeaderBlockSizeDefault);
  LServer.SetMaximumContentLength(LLimited ? 64 : TIdHTTPServer::IdMaximumContentLengthDefault);
  LServer.SetHeaderTimeout(LLimited ? 100 : TIdHTTPServer::IdHeaderTimeoutDefault);
  LServer.SetReadTimeout(LLimited ? 100 : TIdHTTPServer::IdReadTimeoutDefault);

  const std::string LText = RunConnection(LServer, AData + 1, ASize - 1, LPiece);
  LServer.SessionList()->Clear();

  if (!LText.empty() && LText.rfind("HTTP/1.1 ", 0) != 0 && LText.find(" 100 Continue\r\n\r\n") == std::string::npos) {
    std::abort();
  }
  return 0;
}
