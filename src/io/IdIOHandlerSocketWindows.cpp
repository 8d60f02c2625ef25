#include "io/IdIOHandlerSocket.h"

#include "io/IdException.h"
#include "rtl/StringWindows.h"

#include <algorithm>

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

namespace {

class TFileHandle {
 public:
  explicit TFileHandle(HANDLE AHandle) : FHandle(AHandle) {}
  ~TFileHandle() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  HANDLE Handle() const { return FHandle; }

 private:
  HANDLE FHandle;
};

// Moves up to ACount bytes of the file from AOffset to the socket in the system and leaves
// the file's position after them; one call moves at most 1 GB. Answers the bytes moved;
// raises EIdSocketError when the send fails.
std::int64_t TransmitPart(SOCKET ASocket, HANDLE AFile, std::int64_t AOffset, std::int64_t ACount) {
  const auto LWant = static_cast<DWORD>(std::min<std::int64_t>(ACount, 1 << 30));
  LARGE_INTEGER LPosition{};
  LPosition.QuadPart = AOffset;
  SetFilePointerEx(AFile, LPosition, nullptr, FILE_BEGIN);
  // Without an OVERLAPPED the call sends from the file's position and returns when done.
  if (!TransmitFile(ASocket, AFile, LWant, 0, nullptr, nullptr, 0)) {
    TIdStack::SharedStack()->RaiseSocketError(WSAGetLastError());
  }
  LPosition.QuadPart = AOffset + LWant;
  SetFilePointerEx(AFile, LPosition, nullptr, FILE_BEGIN);
  return LWant;
}

std::int64_t TransmitWholeFile(TIdStackSocketHandle ASocket, const String& AFileName) {
  const TFileHandle LFile(CreateFileW(WideText(AFileName), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER LSize{};
  if (LFile.Handle() == INVALID_HANDLE_VALUE || GetFileType(LFile.Handle()) != FILE_TYPE_DISK ||
      !GetFileSizeEx(LFile.Handle(), &LSize)) {
    return -1;
  }
  std::int64_t LSent = 0;
  while (LSent < LSize.QuadPart) {
    LSent += TransmitPart(ASocket, LFile.Handle(), LSent, LSize.QuadPart - LSent);
  }
  return LSent;
}

std::int64_t TransmitFileStream(TIdStackSocketHandle ASocket, TNativeFile AFile, std::int64_t ASize,
                                const std::function<void(std::int64_t)>& AOnSent) {
  LARGE_INTEGER LStart{};
  LARGE_INTEGER LEnd{};
  if (!SetFilePointerEx(AFile, LARGE_INTEGER{}, &LStart, FILE_CURRENT) || !GetFileSizeEx(AFile, &LEnd)) {
    return 0;
  }
  if (LEnd.QuadPart - LStart.QuadPart < ASize) {
    throw EIdNoDataToRead();  // the file is shorter than announced, as a copy would find
  }
  std::int64_t LSent = 0;
  while (LSent < ASize) {
    const std::int64_t LPart = TransmitPart(ASocket, AFile, LStart.QuadPart + LSent, ASize - LSent);
    AOnSent(LPart);
    LSent += LPart;
  }
  return ASize;
}

}  // namespace

const TIdWholeFileSender WholeFileSender = &TransmitWholeFile;
const TIdFileStreamSender FileStreamSender = &TransmitFileStream;
