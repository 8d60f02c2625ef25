// SPDX-License-Identifier: Apache-2.0
#pragma once
// What one accepted connection goes through, from its request line to the response and then
// either the next request or the close. The server's settings and events are read from the
// server at each request, so a cycle is made per connection and holds nothing else.
#include "http/IdHTTPHeaderInfo.h"
#include "rtl/String.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class TIdContext;
class TIdCustomHTTPServer;
class TIdHeaderList;
class TIdIOHandler;
class TStream;

class TIdHTTPRequestCycle {
public:
  explicit TIdHTTPRequestCycle(TIdCustomHTTPServer& AServer) : FServer(AServer) {}

  // Requests are read and answered until the connection is to close, then it is closed.
  // The peer going away ends it quietly; other failures pass out after the close.
  void Execute(TIdContext* AContext);

  // One line with all of the handler's defaults; raises EIdReadTimeout when it timed out.
  static String ReadLineOrTimeout(TIdIOHandler* AIOHandler);
  // The method's command type, case ignored; hcUnknown for any other text.
  static THTTPCommandType LookupCommandType(std::u16string_view AText);

private:
  // One request and its answer; false when the connection is to close afterwards.
  bool ServeRequest(TIdContext* AContext);
  // What is left of the server's HeaderTimeout for a request awaited since AStart, as a
  // read time-out.
  int HeadTimeLeft(std::uint32_t AStart) const;
  // The request line into VLine: 0 when it was read, -1 when the connection is to close
  // quietly, or the status to refuse it with.
  int ReceiveRequestLine(TIdIOHandler* AIOHandler, std::uint32_t AStart, String& VLine) const;
  // The header block into AHeaders, up to its empty line: 0 when it was read, or the
  // status to refuse it with.
  int ReceiveHeaderBlock(TIdIOHandler* AIOHandler, std::uint32_t AStart, TIdHeaderList* AHeaders) const;
  // A refusal before a request could be read whole: a status line and headers only.
  void RefuseUnread(TIdContext* AContext, int AResponseNo) const;
  static void ReadRequestLine(TIdHTTPRequestInfo& ARequestInfo, const String& ARawCommand, std::size_t ALastSpace);
  bool ClosesAfter(const TIdHTTPRequestInfo& ARequestInfo) const;
  // Method, command type, peer address, URI, query and document from the request line
  // without its version.
  static void ReadTarget(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, std::u16string_view ALine);
  // False when the request has been refused (and answered).
  bool CheckRequestHeaders(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);
  // The request's PostStream from OnCreatePostStream, or a memory stream; at position 0.
  void CreatePostStream(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo);
  // False when the request has been refused (and answered).
  bool ReadRequestBody(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);
  // 0 when the body was read, or the status to refuse it with.
  int ReadChunkedBody(TIdIOHandler* AIOHandler, TStream* APostStream) const;
  void ReadRequestParams(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, bool AIsForm);
  static void ReadRequestCookies(TIdHTTPRequestInfo& ARequestInfo);
  void ReadRequestAuthorization(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo);
  void DispatchCommand(TIdContext* AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);

  TIdCustomHTTPServer& FServer;
};
