/*
 * Makes a new stack handler per call, whatever the yarn.
 */
#include "IdServerIOHandlerStack.h"

#include "IdIOHandlerStack.h"

std::unique_ptr<TIdIOHandler> TIdServerIOHandlerStack::MakeClientIOHandler(TIdYarn*) {
  return std::make_unique<TIdIOHandlerStack>();
}
