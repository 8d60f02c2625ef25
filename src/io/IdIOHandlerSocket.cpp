#include "IdIOHandlerSocket.h"

#include "FileUtils.h"
#include "IdSocketHandle.h"
#include "IdStack.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// sendfile has no MSG_NOSIGNAL: while it runs, SIGPIPE is blocked for this thread and a
// signal it raised is taken back, so a peer that has gone is an EPIPE error, as with send.
class TSigPipeGuard {
 public:
  TSigPipeGuard() {
    sigemptyset(&FPipeSet);
    sigaddset(&FPipeSet, SIGPIPE);
    sigset_t LPending;
    sigpending(&LPending);
    FWasPending = sigismember(&LPending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipeSet, &FOldMask);
  }
  ~TSigPipeGuard() {
    if (FRaised && !FWasPending) {
      const timespec LNoWait{0, 0};
      while (sigtimedwait(&FPipeSet, nullptr, &LNoWait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

  void NoteBrokenPipe() { FRaised = true; }

 private:
  sigset_t FPipeSet;
  sigset_t FOldMask;
  bool FWasPending = false;
  bool FRaised = false;
};

class TFileHandle {
 public:
  explicit TFileHandle(int AHandle) : FHandle(AHandle) {}
  ~TFileHandle() {
    if (FHandle >= 0) {
      ::close(FHandle);
    }
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Handle() const { return FHandle; }

 private:
  int FHandle;
};

std::int64_t SendWholeFile(int ASocket, const String& AFileName) {
  const TFileHandle LFile(::open(StringToUtf8(AFileName).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat LStat {};
  if (LFile.Handle() < 0 || ::fstat(LFile.Handle(), &LStat) != 0 || !S_ISREG(LStat.st_mode)) {
    return -1;
  }
  ::posix_fadvise(LFile.Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  TSigPipeGuard LGuard;
  off_t LOffset = 0;
  while (LOffset < LStat.st_size) {
    // One call moves at most about 2 GB; a partial send simply continues from LOffset.
    const std::size_t LWant = static_cast<std::size_t>(std::min<off_t>(LStat.st_size - LOffset, 1 << 30));
    const ssize_t LSent = ::sendfile(ASocket, LFile.Handle(), &LOffset, LWant);
    if (LSent > 0) {
      continue;
    }
    if (LSent == 0) {
      break;  // the file got shorter while it was being sent
    }
    const int LError = errno;
    if (LError == EINTR) {
      continue;
    }
    if (LOffset == 0 && (LError == EINVAL || LError == ENOSYS)) {
      return -1;  // this pair of descriptors cannot use sendfile; nothing has left yet
    }
    if (LError == EPIPE) {
      LGuard.NoteBrokenPipe();
    }
    TIdStack::SharedStack()->RaiseSocketError(LError);
  }
  return LOffset;
}

}  // namespace

const TIdWholeFileSender WholeFileSender = &SendWholeFile;

TIdIOHandlerSocket::TIdIOHandlerSocket(TComponent* AOwner) : TIdIOHandler(AOwner) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() { FBinding.reset(); }

bool TIdIOHandlerSocket::BindingAllocated() const { return FBinding && FBinding->HandleAllocated(); }

void TIdIOHandlerSocket::Open() {
  TIdIOHandler::Open();
  if (FBinding) {
    FBinding->Reset(true);
  } else {
    FBinding = std::make_unique<TIdSocketHandle>();
  }
}

void TIdIOHandlerSocket::Close() {
  if (FBinding) {
    FBinding->CloseSocket();
  }
  TIdIOHandler::Close();
}

std::int64_t TIdIOHandlerSocket::WriteFile(const String& AFile, bool AEnableTransferFile) {
  if (!FileExists(AFile)) {
    return 0;
  }
  if (AEnableTransferFile && !WriteBufferingActive() && BindingAllocated()) {
    CheckForDisconnect(true, true);
    // Held for the call, so a close from another thread never frees the number mid-send.
    const std::int64_t LSent = FBinding->CallWithHandle(
        [&AFile](TIdStackSocketHandle ASocket) { return WholeFileSender(ASocket, AFile); });
    if (LSent >= 0) {
      return LSent;
    }
  }
  return WriteFileAsStream(AFile);
}
