#include "rtl/Thread.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <type_traits>
#include <unistd.h>

static_assert(std::is_integral_v<pthread_t>, "ThreadID keeps pthread_t as a number");

namespace {

thread_local bool GBlocksSigPipe = false;

std::size_t RoundedStackSize(std::size_t ARequested) {
  const long LPage = sysconf(_SC_PAGESIZE);
  const std::size_t LPageSize = LPage > 0 ? static_cast<std::size_t>(LPage) : 4096;
  const auto LMinimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  const std::size_t LSize = ARequested < LMinimum ? LMinimum : ARequested;
  return (LSize + LPageSize - 1) / LPageSize * LPageSize;
}

// Linux gives each thread its own nice value; these are the levels the priorities map to.
int NiceValue(TThreadPriority APriority) {
  static constexpr int LNice[] = {19, 10, 5, 0, -5, -10, -20};
  return LNice[APriority];
}

// The first bytes of the UTF-8 form that fit, without cutting a character in two.
std::string ShortName(const String& AName, std::size_t AMaxBytes) {
  std::string LName = StringToUtf8(AName);
  if (LName.size() <= AMaxBytes) return LName;
  std::size_t LEnd = AMaxBytes;
  while (LEnd > 0 && (static_cast<unsigned char>(LName[LEnd]) & 0xC0) == 0x80) --LEnd;
  LName.resize(LEnd);
  return LName;
}

}  // namespace

TThread::TThread(std::size_t AStackSize)
    : FStackSize(AStackSize == 0 ? 0 : RoundedStackSize(AStackSize)) {}

TThread::~TThread() {
  if (!FStarted.load()) return;
  if (IsCurrentThread()) {
    // Freed by its own thread (FreeOnTerminate): nobody is left to join it.
    pthread_detach(FHandle);
    return;
  }
  FTerminated.store(true);
  std::lock_guard<std::mutex> LLock(FJoinLock);
  if (!FJoined) pthread_join(FHandle, nullptr);
}

void TThread::Start() {
  std::lock_guard<std::mutex> LGate(FStartGate);
  if (FStarted.load()) return;
  pthread_attr_t LAttr;
  pthread_attr_init(&LAttr);
  int LError = FStackSize == 0 ? 0 : pthread_attr_setstacksize(&LAttr, FStackSize);
  if (LError == 0) LError = pthread_create(&FHandle, &LAttr, &TThread::ThreadProc, this);
  pthread_attr_destroy(&LAttr);
  if (LError != 0) throw EThread(u"Thread creation error: " + SysErrorMessage(LError));
  FThreadID.store(static_cast<TThreadID>(FHandle));
  FStarted.store(true);
}

void TThread::Terminate() { FTerminated.store(true); }

int TThread::WaitFor() {
  if (!FStarted.load()) return ReturnValue();
  if (IsCurrentThread()) throw EThread(u"A thread cannot wait for itself.");
  if (FFreeOnTerminate.load()) {
    throw EThread(u"A thread that frees itself cannot be waited for.");
  }
  std::lock_guard<std::mutex> LLock(FJoinLock);
  if (!FJoined) {
    pthread_join(FHandle, nullptr);
    FJoined = true;
  }
  return ReturnValue();
}

void TThread::SetPriority(TThreadPriority AValue) {
  FPriority.store(AValue);
  if (FKernelID.load() != 0) ApplyPriority();
}

void TThread::ApplyPriority() {
  // Best effort: EPERM (raising without privileges) and a thread that has just ended
  // leave the priority as it is.
  setpriority(PRIO_PROCESS, static_cast<id_t>(FKernelID.load()), NiceValue(FPriority.load()));
}

std::exception_ptr TThread::FatalException() const {
  // Written by the thread before Finished is set; read it only after that.
  return FFinished.load() ? FFatalException : nullptr;
}

bool TThread::IsCurrentThread() const {
  return FStarted.load() && pthread_equal(FHandle, pthread_self());
}

TThreadID TThread::CurrentThreadID() { return static_cast<TThreadID>(pthread_self()); }

bool TThread::CurrentThreadBlocksSigPipe() { return GBlocksSigPipe; }

void TThread::NameThreadForDebugging(const String& AName) {
  pthread_setname_np(pthread_self(), ShortName(AName, 15).c_str());
}

void* TThread::ThreadProc(void* AThread) {
  auto* LThread = static_cast<TThread*>(AThread);
  { std::lock_guard<std::mutex> LGate(LThread->FStartGate); }
  sigset_t LPipe;
  sigemptyset(&LPipe);
  sigaddset(&LPipe, SIGPIPE);
  GBlocksSigPipe = pthread_sigmask(SIG_BLOCK, &LPipe, nullptr) == 0;
  LThread->FKernelID.store(static_cast<int>(syscall(SYS_gettid)));
  // A new thread starts with its creator's nice value (a listener's raised one, say);
  // tpNormal has to be set too.
  LThread->ApplyPriority();
  try {
    LThread->Execute();
  } catch (...) {
    LThread->FFatalException = std::current_exception();
  }
  const bool LFree = LThread->FFreeOnTerminate.load();
  LThread->FKernelID.store(0);
  LThread->FFinished.store(true);
  // Once Finished is set an owner may delete a thread that does not free itself.
  if (LFree) delete LThread;
  return nullptr;
}
