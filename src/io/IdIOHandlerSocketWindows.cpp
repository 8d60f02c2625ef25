#include "io/IdIOHandlerSocket.h"

namespace {

// Windows sends files through the copy path: the program reads each block and sends it.
std::int64_t CopyWholeFile(TIdStackSocketHandle, const String&) { return -1; }

std::int64_t CopyFileStream(TIdStackSocketHandle, TNativeFile, std::int64_t, const std::function<void(std::int64_t)>&) {
  return 0;
}

}  // namespace

const TIdWholeFileSender WholeFileSender = &CopyWholeFile;
const TIdFileStreamSender FileStreamSender = &CopyFileStream;
