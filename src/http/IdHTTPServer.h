// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HTTP server as the program uses it: the custom server with its post-stream and
// request events published.
#include "http/IdCustomHTTPServer.h"

class TIdHTTPServer : public TIdCustomHTTPServer {
public:
  using TIdCustomHTTPServer::TIdCustomHTTPServer;

  using TIdCustomHTTPServer::OnCommandGet;
  using TIdCustomHTTPServer::OnCreatePostStream;
  using TIdCustomHTTPServer::OnDoneWithPostStream;
  using TIdCustomHTTPServer::SetOnCommandGet;
  using TIdCustomHTTPServer::SetOnCreatePostStream;
  using TIdCustomHTTPServer::SetOnDoneWithPostStream;
};
