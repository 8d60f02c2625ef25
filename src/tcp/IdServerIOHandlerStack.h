#pragma once
// The server I/O handler the server makes for itself: client handlers are stack handlers.
#include "IdServerIOHandler.h"

class TIdServerIOHandlerStack : public TIdServerIOHandlerSocket {
public:
  using TIdServerIOHandlerSocket::TIdServerIOHandlerSocket;

  // A new TIdIOHandlerStack without an owner.
  std::unique_ptr<TIdIOHandler> MakeClientIOHandler(TIdYarn* AYarn) override;
};
