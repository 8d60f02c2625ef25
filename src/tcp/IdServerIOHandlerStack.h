// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server I/O handler the server makes for itself: client handlers are stack handlers,
// the IOHandlerSocketClass it starts with.
#include "tcp/IdServerIOHandler.h"

class TIdServerIOHandlerStack : public TIdServerIOHandlerSocket {
public:
  using TIdServerIOHandlerSocket::TIdServerIOHandlerSocket;
};
