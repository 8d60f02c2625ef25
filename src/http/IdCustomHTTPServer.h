// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HTTP server component: its settings, its events and the operations that fire them,
// on top of the TCP server's activation, listeners and connection threads.
#include "tcp/IdCustomTCPServer.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHTTPSession.h"
#include "http/IdIdleConnections.h"
#include "rtl/String.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TIdHeaderList;
class TIdIOHandler;
class TIdMIMETable;
class TStream;

using TIdHTTPSessionPtr = std::shared_ptr<TIdHTTPSession>;
using TIdHTTPSessionEvent = std::function<void(TIdHTTPSession* Sender)>;

using TIdHTTPCommandEvent =
    std::function<void(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo, TIdHTTPResponseInfo* AResponseInfo)>;
using TIdHTTPCommandError = std::function<void(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                                               TIdHTTPResponseInfo* AResponseInfo, const std::exception& AException)>;
using TIdHTTPHeadersAvailableEvent =
    std::function<void(TIdContext* AContext, const String& AUri, TIdHeaderList* AHeaders, bool& VContinueProcessing)>;
using TIdHTTPHeadersBlockedEvent = std::function<void(TIdContext* AContext, TIdHeaderList* AHeaders, int& VResponseNo,
                                                      String& VResponseText, String& VContentText)>;
using TIdHTTPHeaderExpectationsEvent =
    std::function<void(TIdContext* AContext, const String& AExpectations, bool& VContinueProcessing)>;
// The stream handed back becomes the request's PostStream.
using TIdHTTPCreatePostStream =
    std::function<void(TIdContext* AContext, TIdHeaderList* AHeaders, std::unique_ptr<TStream>& VPostStream)>;
using TIdHTTPDoneWithPostStream =
    std::function<void(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo, bool& VCanFree)>;
using TIdHTTPParseAuthenticationEvent =
    std::function<void(TIdContext* AContext, const String& AAuthType, const String& AAuthData, String& VUsername,
                       String& VPassword, bool& VHandled)>;
using TIdHTTPCreateSession = std::function<void(TIdContext* ASender, TIdHTTPSessionPtr& VHTTPSession)>;
using TIdHTTPInvalidSessionEvent =
    std::function<void(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo, TIdHTTPResponseInfo* AResponseInfo,
                       bool& VContinueProcessing, const String& AInvalidSessionID)>;
using TIdHTTPQuerySSLPortEvent = std::function<void(std::uint16_t APort, bool& VUseSSL)>;

// The settings of the HTTP level are read by the connection threads at each request,
// without a lock: change them while the server is inactive.
class TIdCustomHTTPServer : public TIdCustomTCPServer {
public:
  static constexpr std::uint16_t IdPORT_HTTP = 80;
  static constexpr std::int32_t IdMaximumHeaderLineCountDefault = 1024;
  // The limits below are off by default: a request is then read as the I/O handler's own
  // limits allow, and a request over them ends the connection without an answer.
  static constexpr std::int32_t IdHeaderTimeoutDefault = 0;
  static constexpr std::int32_t IdReadTimeoutDefault = -1;
  static constexpr std::int32_t IdMaximumRequestLineLengthDefault = 0;
  static constexpr std::int32_t IdMaximumHeaderBlockSizeDefault = 0;
  static constexpr std::int64_t IdMaximumContentLengthDefault = -1;
  static constexpr std::int32_t IdKeepAliveTimeoutDefault = 0;
  static constexpr std::int32_t IdMaximumKeepAliveRequestsDefault = 0;
  static constexpr std::int32_t IdBodyTimeoutDefault = 0;

  explicit TIdCustomHTTPServer(TComponent* AOwner = nullptr);
  ~TIdCustomHTTPServer() override;

  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool AValue) { FKeepAlive = AValue; }
  bool ParseParams() const { return FParseParams; }
  void SetParseParams(bool AValue) { FParseParams = AValue; }
  std::int32_t MaximumHeaderLineCount() const { return FMaximumHeaderLineCount; }
  void SetMaximumHeaderLineCount(std::int32_t AValue) { FMaximumHeaderLineCount = AValue; }
  // Milliseconds from the moment a request is awaited (on a kept connection: from its first
  // byte) until its request line and header block have arrived; 0 or less: no limit beyond
  // ReadTimeout. Over it, or over ReadTimeout, a connection that has sent part of a request
  // is answered 408, one that has sent nothing is closed quietly.
  std::int32_t HeaderTimeout() const { return FHeaderTimeout; }
  void SetHeaderTimeout(std::int32_t AValue) { FHeaderTimeout = AValue; }
  // Milliseconds, copied into the I/O handler's ReadTimeout before each request, so that
  // it bounds every wait for a client's bytes; -1 and 0: no limit. A body that stops
  // arriving for longer is answered 408.
  std::int32_t ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(std::int32_t AValue) { FReadTimeout = AValue; }
  // Milliseconds from the end of the header block until the whole body has arrived, however
  // it trickles in; a body that takes longer is answered 408. 0 or less: no limit beyond
  // ReadTimeout.
  std::int32_t BodyTimeout() const { return FBodyTimeout; }
  void SetBodyTimeout(std::int32_t AValue) { FBodyTimeout = AValue; }
  // With KeepAlive: milliseconds a kept connection may wait for the first byte of its next
  // request before it is closed without a word. 0 or less: that wait is bounded as a first
  // request's is, by HeaderTimeout and ReadTimeout.
  std::int32_t KeepAliveTimeout() const { return FKeepAliveTimeout; }
  void SetKeepAliveTimeout(std::int32_t AValue) { FKeepAliveTimeout = AValue; }
  // With KeepAlive: the requests one connection may carry; the answer to the last says
  // "Connection: close". 0 or less: no limit.
  std::int32_t MaximumKeepAliveRequests() const { return FMaximumKeepAliveRequests; }
  void SetMaximumKeepAliveRequests(std::int32_t AValue) { FMaximumKeepAliveRequests = AValue; }
  // Bytes before the request line's LF; a longer line is answered 414. 0 or less: the
  // I/O handler's MaxLineLength.
  std::int32_t MaximumRequestLineLength() const { return FMaximumRequestLineLength; }
  void SetMaximumRequestLineLength(std::int32_t AValue) { FMaximumRequestLineLength = AValue; }
  // Bytes of the header block (and of a chunked body's trailer), line ends included; a
  // larger block, a header line over MaxLineLength or more lines than
  // MaximumHeaderLineCount is answered 431 (without this limit too). 0 or less: no limit
  // beyond those two.
  std::int32_t MaximumHeaderBlockSize() const { return FMaximumHeaderBlockSize; }
  void SetMaximumHeaderBlockSize(std::int32_t AValue) { FMaximumHeaderBlockSize = AValue; }
  // Bytes of a request body; a larger one is answered 413 before it is read (a chunked
  // body once it has grown past the limit). Negative: no limit.
  std::int64_t MaximumContentLength() const { return FMaximumContentLength; }
  void SetMaximumContentLength(std::int64_t AValue) { FMaximumContentLength = AValue; }
  // Connections that wait for a request now (accepted ones that have sent nothing, kept ones
  // between requests), the ones MaxConnections may close; counted only while it sets a budget.
  int IdleConnectionCount() { return FIdleConnections.Count(); }
  // The "Server" header value; empty: no such header.
  const String& ServerSoftware() const { return FServerSoftware; }
  void SetServerSoftware(const String& AValue) { FServerSoftware = AValue; }

  bool SessionState() const { return FSessionState; }
  // Raises EIdHTTPCannotSwitchSessionStateWhenActive while active (not while loading).
  void SetSessionState(bool AValue);
  // Milliseconds; 0 switches sessions off when the server starts.
  std::int32_t SessionTimeOut() const { return FSessionTimeOut; }
  void SetSessionTimeOut(std::int32_t AValue) { FSessionTimeOut = AValue; }
  bool AutoStartSession() const { return FAutoStartSession; }
  void SetAutoStartSession(bool AValue) { FAutoStartSession = AValue; }
  TIdHTTPCustomSessionList* SessionList() const { return FSessionList.Get(); }
  // Raises EIdException while active; frees an implicit list. The server watches the new
  // one and forgets it when it is freed elsewhere.
  void SetSessionList(TIdHTTPCustomSessionList* AValue);
  // The server created its session list itself, and frees it.
  bool ImplicitSessionList() const { return FSessionList.Owned(); }

  const TIdHTTPCommandEvent& OnCommandOther() const { return FOnCommandOther.Handler(); }
  void SetOnCommandOther(TIdHTTPCommandEvent AValue) { FOnCommandOther = std::move(AValue); }
  const TIdHTTPCommandError& OnCommandError() const { return FOnCommandError; }
  void SetOnCommandError(TIdHTTPCommandError AValue) { FOnCommandError = std::move(AValue); }
  const TIdHTTPHeadersAvailableEvent& OnHeadersAvailable() const { return FOnHeadersAvailable; }
  void SetOnHeadersAvailable(TIdHTTPHeadersAvailableEvent AValue) { FOnHeadersAvailable = std::move(AValue); }
  const TIdHTTPHeadersBlockedEvent& OnHeadersBlocked() const { return FOnHeadersBlocked; }
  void SetOnHeadersBlocked(TIdHTTPHeadersBlockedEvent AValue) { FOnHeadersBlocked = std::move(AValue); }
  const TIdHTTPHeaderExpectationsEvent& OnHeaderExpectations() const { return FOnHeaderExpectations; }
  void SetOnHeaderExpectations(TIdHTTPHeaderExpectationsEvent AValue) { FOnHeaderExpectations = std::move(AValue); }
  const TIdHTTPParseAuthenticationEvent& OnParseAuthentication() const { return FOnParseAuthentication; }
  void SetOnParseAuthentication(TIdHTTPParseAuthenticationEvent AValue) { FOnParseAuthentication = std::move(AValue); }
  const TIdHTTPCreateSession& OnCreateSession() const { return FOnCreateSession; }
  void SetOnCreateSession(TIdHTTPCreateSession AValue) { FOnCreateSession = std::move(AValue); }
  const TIdHTTPInvalidSessionEvent& OnInvalidSession() const { return FOnInvalidSession; }
  void SetOnInvalidSession(TIdHTTPInvalidSessionEvent AValue) { FOnInvalidSession = std::move(AValue); }
  const TIdHTTPSessionEvent& OnSessionStart() const { return FOnSessionStart; }
  void SetOnSessionStart(TIdHTTPSessionEvent AValue) { FOnSessionStart = std::move(AValue); }
  const TIdHTTPSessionEvent& OnSessionEnd() const { return FOnSessionEnd; }
  void SetOnSessionEnd(TIdHTTPSessionEvent AValue) { FOnSessionEnd = std::move(AValue); }
  const TIdHTTPQuerySSLPortEvent& OnQuerySSLPort() const { return FOnQuerySSLPort; }
  void SetOnQuerySSLPort(TIdHTTPQuerySSLPortEvent AValue) { FOnQuerySSLPort = std::move(AValue); }

  // File extensions and their content types, for ServeFile.
  TIdMIMETable& MIMETable() const { return *FMIMETable; }

  // The request cycle (TIdHTTPRequestCycle): requests are read and answered until the
  // connection is to close, then it is closed; always answers false. The peer going away
  // ends it quietly; other failures pass out after the close. Runs on any context whose
  // connection has an I/O handler; a listening server is not needed.
  bool ExecuteConnection(TIdContext* AContext) override;

  // One line with all of the handler's defaults; raises EIdReadTimeout when it timed out.
  static String ReadLineOrTimeout(TIdIOHandler* AIOHandler);
  // The method's command type, case ignored; hcUnknown for any other text.
  static THTTPCommandType LookupCommandType(std::u16string_view AText);

  // Starts a session for the request (and the cookie that carries it); none while
  // SessionState is off or there is no session list.
  TIdHTTPSessionPtr CreateSession(TIdContext* AContext, TIdHTTPResponseInfo* AResponseInfo,
                                  TIdHTTPRequestInfo* ARequestInfo);
  // Ends the session with that identifier and address; false when there is none.
  bool EndSession(const String& SessionName, const String& RemoteIP);

protected:
  // Each fires its event, when assigned, with the starting values given; the ones with a
  // single answer return it.

  // VPostStream starts empty.
  virtual void FireCreatePostStream(TIdContext* AContext, TIdHeaderList* AHeaders,
                                    std::unique_ptr<TStream>& VPostStream);
  // VCanFree starts true; when it stays true the request's PostStream is freed.
  virtual void FireDoneWithPostStream(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo);
  // VHTTPSession starts empty.
  virtual TIdHTTPSessionPtr FireCreateSession(TIdContext* ASender);
  virtual void FireInvalidSession(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                                  TIdHTTPResponseInfo* AResponseInfo, bool& VContinueProcessing,
                                  const String& AInvalidSessionID);
  virtual void FireCommandGet(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                              TIdHTTPResponseInfo* AResponseInfo);
  virtual void FireCommandOther(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                                TIdHTTPResponseInfo* AResponseInfo);
  virtual void FireCommandError(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                                TIdHTTPResponseInfo* AResponseInfo, const std::exception& AException);
  // VContinueProcessing starts true.
  virtual bool FireHeadersAvailable(TIdContext* AContext, const String& AUri, TIdHeaderList* AHeaders);
  // Starts with 403 and two empty texts.
  virtual void FireHeadersBlocked(TIdContext* AContext, TIdHeaderList* AHeaders, int& VResponseNo,
                                  String& VResponseText, String& VContentText);
  // VContinueProcessing starts true only for "100-continue", case ignored.
  virtual bool FireHeaderExpectations(TIdContext* AContext, const String& AExpectations);
  // VUseSSL starts true without a handler, false with one.
  virtual bool FireQuerySSLPort(std::uint16_t APort);
  virtual void FireSessionEnd(TIdHTTPSession* Sender);
  virtual void FireSessionStart(TIdHTTPSession* Sender);

  // At MaxConnections the connection that has waited longest for a request (one accepted
  // that has sent nothing yet, or a kept one between requests) is closed for the new one.
  bool MakeRoomForConnection() override;
  // The session list is ready before the first connection is accepted.
  void StartServer() override;
  // The session list is cleared, or freed when implicit, only after every connection
  // thread has ended, so no request can still be using it.
  void StopServer() override;

  // The session named by the request's session cookies, or a new one when AutoStartSession
  // allows; none while SessionState is off. Both records get it. VContinueProcessing turns
  // false when an OnInvalidSession handler stops the request.
  TIdHTTPSessionPtr FindSessionFromCookie(TIdContext* AContext, TIdHTTPRequestInfo* ARequestInfo,
                                          bool& VContinueProcessing, TIdHTTPResponseInfo* AResponseInfo);
  // OnParseAuthentication first, then the built-in Basic scheme; false when neither took
  // the scheme.
  bool ParseAuthorization(TIdContext* AContext, const String& AAuthType, const String& AAuthData, String& VUsername,
                          String& VPassword);

  // Published by TIdHTTPServer.
  const TIdHTTPCreatePostStream& OnCreatePostStream() const { return FOnCreatePostStream; }
  void SetOnCreatePostStream(TIdHTTPCreatePostStream AValue) { FOnCreatePostStream = std::move(AValue); }
  const TIdHTTPDoneWithPostStream& OnDoneWithPostStream() const { return FOnDoneWithPostStream; }
  void SetOnDoneWithPostStream(TIdHTTPDoneWithPostStream AValue) { FOnDoneWithPostStream = std::move(AValue); }
  const TIdHTTPCommandEvent& OnCommandGet() const { return FOnCommandGet.Handler(); }
  void SetOnCommandGet(TIdHTTPCommandEvent AValue) { FOnCommandGet = std::move(AValue); }

private:
  // The cycle fires the events and finds the sessions through the operations above.
  friend class TIdHTTPRequestCycle;

  void StartSessions();
  void StopSessions();

  bool FKeepAlive = false;
  bool FParseParams = true;
  std::int32_t FMaximumHeaderLineCount = IdMaximumHeaderLineCountDefault;
  std::int32_t FHeaderTimeout = IdHeaderTimeoutDefault;
  std::int32_t FReadTimeout = IdReadTimeoutDefault;
  std::int32_t FMaximumRequestLineLength = IdMaximumRequestLineLengthDefault;
  std::int32_t FMaximumHeaderBlockSize = IdMaximumHeaderBlockSizeDefault;
  std::int64_t FMaximumContentLength = IdMaximumContentLengthDefault;
  std::int32_t FBodyTimeout = IdBodyTimeoutDefault;
  std::int32_t FKeepAliveTimeout = IdKeepAliveTimeoutDefault;
  std::int32_t FMaximumKeepAliveRequests = IdMaximumKeepAliveRequestsDefault;
  String FServerSoftware;
  bool FSessionState = false;
  std::int32_t FSessionTimeOut = 0;
  bool FAutoStartSession = false;
  TWatchedRef<TIdHTTPCustomSessionList> FSessionList{*this};
  std::unique_ptr<TIdHTTPSessionCleanerThread> FSessionCleanerThread;
  std::unique_ptr<TIdMIMETable> FMIMETable;
  // Only while MaxConnections sets a budget: without one, nothing needs to make room.
  TIdIdleConnections FIdleConnections;

  TIdHTTPCreatePostStream FOnCreatePostStream;
  TIdHTTPDoneWithPostStream FOnDoneWithPostStream;
  // Run as call outs: a stop may leave a request handler behind (TIdCallOut).
  TIdCallOutEvent<TIdHTTPCommandEvent> FOnCommandGet;
  TIdCallOutEvent<TIdHTTPCommandEvent> FOnCommandOther;
  TIdHTTPCommandError FOnCommandError;
  TIdHTTPHeadersAvailableEvent FOnHeadersAvailable;
  TIdHTTPHeadersBlockedEvent FOnHeadersBlocked;
  TIdHTTPHeaderExpectationsEvent FOnHeaderExpectations;
  TIdHTTPParseAuthenticationEvent FOnParseAuthentication;
  TIdHTTPCreateSession FOnCreateSession;
  TIdHTTPInvalidSessionEvent FOnInvalidSession;
  TIdHTTPSessionEvent FOnSessionStart;
  TIdHTTPSessionEvent FOnSessionEnd;
  TIdHTTPQuerySSLPortEvent FOnQuerySSLPort;
};
