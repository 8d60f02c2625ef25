// SPDX-License-Identifier: Apache-2.0
#include "rtl/Streams.h"

#include "rtl/FileUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

String OpenErrorText(const char16_t* AFormat, const String& AFileName, int AError) {
  return Format(AFormat, {AFileName, SysErrorMessage(AError)});
}

}  // namespace

// TFileStream

TFileStream::TFileStream(const String& AFileName, std::uint16_t AMode) : FFileName(ExpandFileName(AFileName)) {
  const bool LCreate = (AMode & 0xFF00) == fmCreate;
  int LFlags = O_CLOEXEC;
  if (LCreate) {
    LFlags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if ((AMode & 3) == fmOpenWrite) {
    LFlags |= O_WRONLY;
  } else if ((AMode & 3) == fmOpenReadWrite) {
    LFlags |= O_RDWR;
  } else {
    LFlags |= O_RDONLY;
  }
  const char16_t* LFormat = LCreate ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s";
  FHandle = ::open(StringToUtf8(FFileName).c_str(), LFlags, 0666);
  int LError = errno;
  struct stat LStat {};
  if (FHandle >= 0 && ::fstat(FHandle, &LStat) == 0 && S_ISDIR(LStat.st_mode)) {
    // Read-only opening of a folder succeeds on POSIX; a folder is no file to stream.
    ::close(FHandle);
    FHandle = -1;
    LError = EISDIR;
  }
  if (FHandle < 0) {
    if (LCreate) throw EFCreateError(OpenErrorText(LFormat, FFileName, LError));
    throw EFOpenError(OpenErrorText(LFormat, FFileName, LError));
  }
}

std::unique_ptr<TFileStream> TFileStream::OpenRegularFile(const String& AFileName) {
  const String LFileName = ExpandFileName(AFileName);
  // Non-blocking, so that a FIFO of that name does not wait for a writer.
  const int LHandle = ::open(StringToUtf8(LFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (LHandle < 0) {
    const int LError = errno;
    // Only a failed opening asks whether a regular file is there at all.
    if (!FileExists(LFileName)) return nullptr;
    throw EFOpenError(OpenErrorText(u"Cannot open file \"%s\". %s", LFileName, LError));
  }
  struct stat LStat {};
  if (::fstat(LHandle, &LStat) != 0) {
    const int LError = errno;
    ::close(LHandle);
    throw EFOpenError(OpenErrorText(u"Cannot open file \"%s\". %s", LFileName, LError));
  }
  if (!S_ISREG(LStat.st_mode)) {
    ::close(LHandle);
    return nullptr;
  }
  return std::unique_ptr<TFileStream>(new TFileStream(LFileName, LHandle, LStat.st_size, LStat.st_mtim.tv_sec));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::ReadPart(std::uint8_t* ABuffer, std::int64_t ACount) {
  for (;;) {
    const ssize_t LRead = ::read(FHandle, ABuffer, static_cast<std::size_t>(ACount));
    if (LRead < 0 && errno == EINTR) continue;
    if (LRead < 0) throw EReadError(u"Stream read error. " + SysErrorMessage(errno));
    return LRead;
  }
}

std::int64_t TFileStream::WritePart(const std::uint8_t* ABuffer, std::int64_t ACount) {
  for (;;) {
    const ssize_t LWritten = ::write(FHandle, ABuffer, static_cast<std::size_t>(ACount));
    if (LWritten < 0 && errno == EINTR) continue;
    if (LWritten < 0) throw EWriteError(u"Stream write error. " + SysErrorMessage(errno));
    return LWritten;
  }
}

std::int64_t TFileStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin) {
  static constexpr int LWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (FAtStart && AOffset == 0 && AOrigin != soEnd) return 0;
  const off_t LResult = ::lseek(FHandle, static_cast<off_t>(AOffset), LWhence[AOrigin]);
  if (LResult < 0) {
    if (errno == EINVAL) CheckNotBeforeStart(-1);
    throw EStreamError(u"The file position cannot be set. " + SysErrorMessage(errno));
  }
  FAtStart = LResult == 0;
  return LResult;
}

std::int64_t TFileStream::Size() {
  if (FMeasuredSize >= 0) return FMeasuredSize;
  struct stat LStat {};
  if (::fstat(FHandle, &LStat) != 0) {
    throw EStreamError(u"The file size cannot be read. " + SysErrorMessage(errno));
  }
  return LStat.st_size;
}

void TFileStream::SetSize(std::int64_t ANewSize) {
  CheckNotBeforeStart(ANewSize);
  if (::ftruncate(FHandle, static_cast<off_t>(ANewSize)) != 0) {
    throw EStreamError(u"The file size cannot be changed. " + SysErrorMessage(errno));
  }
  if (Position() > ANewSize) Seek(0, soEnd);
}
