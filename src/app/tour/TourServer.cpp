// SPDX-License-Identifier: Apache-2.0
#include "app/tour/TourServer.h"

#include "http/IdHTTPServer.h"
#include "io/IdException.h"
#include "io/IdStack.h"
#include "app/tour/ConnectionBudget.h"
#include "app/tour/LoopbackBindings.h"
#include "app/tour/TourRequestHandler.h"
#include "rtl/ProcessLimits.h"
#include "rtl/Streams.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace {

// How often the system is asked for a port when another program holds its choice on ::1.
constexpr int SystemPortChoices = 8;

// A request's line and header block take one round trip from any browser; a minute leaves
// room for a slow mobile link and closes what a stalled or hostile client holds.
constexpr std::int32_t TourHeaderTimeout = 60 * 1000;
constexpr std::int32_t TourReadTimeout = 60 * 1000;
// A client that takes no byte of an answer for a minute gets the connection closed, as nginx's
// send_timeout does; a browser that wants the rest asks again, with a range.
constexpr std::int32_t TourSendTimeout = 60 * 1000;
// A tour's addresses are short paths; the size of a page or tile request is a few hundred
// bytes of header block.
constexpr std::int32_t TourMaximumRequestLineLength = 8 * 1024;
constexpr std::int32_t TourMaximumHeaderBlockSize = 64 * 1024;
// No request of a tour carries a body; a small one is taken off the connection and
// dropped, so that the handler's answer reaches the client. Over loopback it arrives at
// once; a body still coming after 30 s is a client holding the connection.
constexpr std::int64_t TourMaximumContentLength = 1024 * 1024;
constexpr std::int32_t TourBodyTimeout = 30 * 1000;
// A browser carries a tour's hundreds of tiles over six kept connections; one left idle
// longer than a few seconds is closed, and the browser opens another when it needs one.
constexpr std::int32_t TourKeepAliveTimeout = 5 * 1000;
constexpr std::int32_t TourMaximumKeepAliveRequests = 1000;
// Connections the system completes before the listener takes them. With the default 15 a
// burst beyond it (a benchmark's 32 clients, a page's preconnects and hundreds of idle
// clients) has its handshakes dropped and retried after one, two, four... seconds; 511 is what
// nginx asks for.
constexpr std::int32_t TourListenQueue = 511;

// What ends a connection in the normal run of things: the peer closed it or reset it, sent
// nothing in time or took nothing in time (a browser stops reading a paused video), or the
// server's stop closed it. Anything else is worth a line.
bool IsWorthReporting(const std::exception& AException) {
  if (dynamic_cast<const EIdSilentException*>(&AException) != nullptr ||
      dynamic_cast<const EIdReadTimeout*>(&AException) != nullptr ||
      dynamic_cast<const EIdSendTimeout*>(&AException) != nullptr ||
      dynamic_cast<const EIdClosedSocket*>(&AException) != nullptr ||
      dynamic_cast<const EIdNotConnected*>(&AException) != nullptr) {
    return false;
  }
  const auto* LSocketError = dynamic_cast<const EIdSocketError*>(&AException);
  if (LSocketError == nullptr) return true;
  const int LError = LSocketError->LastError();
  return LError != Id_WSAECONNABORTED && LError != Id_WSAECONNRESET && LError != Id_WSAESHUTDOWN &&
         LError != Id_WSAEPIPE;
}

// The message on one line: a socket error's carries the system's text on a line of its own.
String OneLine(const char* AMessage) {
  String LLine;
  for (const char16_t LChar : Trim(Utf8ToString(AMessage))) {
    const bool LBreak = LChar == u'\r' || LChar == u'\n';
    if (!LBreak) {
      LLine += LChar;
    } else if (!LLine.empty() && LLine.back() != u' ') {
      LLine += u' ';
    }
  }
  return LLine;
}

// Browsers ask every site for its icon; a tour without one lacks nothing.
bool IsReportedMissing(const String& ADocument) { return ADocument != u"/favicon.ico"; }

void ReportOutcome(const TTourSetup& ATour, const TIdHTTPRequestInfo& ARequestInfo,
                   const TIdHTTPResponseInfo& AResponseInfo) {
  if (!ATour.OnMissingFile || !IsReportedMissing(ARequestInfo.Document())) return;
  // The handler answers 404 for a file the tour does not have and 500 for one it cannot open.
  if (AResponseInfo.ResponseNo() == 404) ATour.OnMissingFile(ARequestInfo.Document(), flMissing);
  if (AResponseInfo.ResponseNo() == 500) ATour.OnMissingFile(ARequestInfo.Document(), flUnreadable);
}

void ReportFailure(const TTourSetup& ATour, const std::exception& AException) {
  if (ATour.OnConnectionFailure && IsWorthReporting(AException)) ATour.OnConnectionFailure(OneLine(AException.what()));
}

}  // namespace

void SetUpTourServer(TIdHTTPServer& AServer, const TTourSetup& ATour) {
  RaiseDescriptorLimit();
  AddLoopbackBindings(AServer.Bindings(), CanBindAddress(u"::1", Id_IPv6));
  AServer.SetHeaderTimeout(TourHeaderTimeout);
  AServer.SetReadTimeout(TourReadTimeout);
  AServer.SetSendTimeout(TourSendTimeout);
  AServer.SetMaximumRequestLineLength(TourMaximumRequestLineLength);
  AServer.SetMaximumHeaderBlockSize(TourMaximumHeaderBlockSize);
  AServer.SetMaximumContentLength(TourMaximumContentLength);
  AServer.SetBodyTimeout(TourBodyTimeout);
  AServer.SetKeepAlive(true);
  AServer.SetKeepAliveTimeout(TourKeepAliveTimeout);
  AServer.SetMaximumKeepAliveRequests(TourMaximumKeepAliveRequests);
  // Small answers leave at once: with Nagle's algorithm a kept connection's next answer
  // would wait for the browser's delayed acknowledgement of the last.
  AServer.SetUseNagle(false);
  AServer.SetMaxConnections(TourConnectionBudget(DescriptorLimit()));
  AServer.SetListenQueue(TourListenQueue);
  AServer.SetOnCreatePostStream([](TIdContext*, TIdHeaderList*, std::unique_ptr<TStream>& VPostStream) {
    VPostStream = std::make_unique<TNullStream>();
  });
  const auto LHeaders = std::make_shared<const TTourHeaders>(TTourHeaders::Load(ATour.Folder, ATour.OnSetupWarning));
  const auto LServe = [ATour, LHeaders](TIdContext*, TIdHTTPRequestInfo* ARequestInfo,
                                        TIdHTTPResponseInfo* AResponseInfo) {
    // The path the browser asked for: the handler may name another file for it.
    const String LPath = ARequestInfo->Document();
    ServeTourRequest(ATour, *ARequestInfo, *AResponseInfo);
    ReportOutcome(ATour, *ARequestInfo, *AResponseInfo);
    LHeaders->AddTo(LPath, *AResponseInfo);
  };
  // Every method meets the handler, so that those it does not serve answer 501, never 200.
  AServer.SetOnCommandGet(LServe);
  AServer.SetOnCommandOther(LServe);
  AServer.SetOnException([ATour](TIdContext*, const std::exception& AException) { ReportFailure(ATour, AException); });
  AServer.SetOnListenException(
      [ATour](TIdListenerThread*, const std::exception& AException) { ReportFailure(ATour, AException); });
  AServer.SetOnStopTimeout([ATour](TIdCustomTCPServer*, const TIdStopTimeout& AReport) {
    if (ATour.OnStopTimeout) ATour.OnStopTimeout(AReport);
  });
}

void StartTourServer(TIdHTTPServer& AServer) {
  TIdSocketHandles& LBindings = AServer.Bindings();
  AServer.SetOnBeforeBind([&LBindings](TIdSocketHandle* ABinding) {
    TIdSocketHandle* LFirst = LBindings.Items(0);
    if (ABinding != LFirst && ABinding->Port() == 0) ABinding->SetPort(LFirst->Port());
  });
  const bool LSystemsChoice = AServer.DefaultPort() == 0;
  for (int LTried = 1;; ++LTried) {
    try {
      AServer.SetActive(true);
      return;
    } catch (const EIdCouldNotBindSocket&) {
      if (!LSystemsChoice || LTried == SystemPortChoices) throw;
      for (int I = 0; I < LBindings.Count(); ++I) LBindings.Items(I)->SetPort(0);
    }
  }
}
