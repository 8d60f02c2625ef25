// SPDX-License-Identifier: Apache-2.0
#include "rtl/FileUtils.h"
#include "rtl/Streams.h"
#include "rtl/StringWindows.h"

#include <algorithm>

#include <windows.h>

namespace {

String LastErrorText() { return SysErrorMessage(static_cast<int>(GetLastError())); }

DWORD AccessOf(std::uint16_t AMode) {
  if ((AMode & 0xFF00) == fmCreate || (AMode & 3) == fmOpenReadWrite) return GENERIC_READ | GENERIC_WRITE;
  if ((AMode & 3) == fmOpenWrite) return GENERIC_WRITE;
  return GENERIC_READ;
}

// With no share mode asked for, others may read and write the file and rename or delete
// it, so a file open in an editor can still be served and the editor can still save.
DWORD ShareOf(std::uint16_t AMode) {
  if ((AMode & 0xFF00) == fmCreate) return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (AMode & 0xF0) {
    case fmShareExclusive: return 0;
    case fmShareDenyWrite: return FILE_SHARE_READ;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
}

// ReadFile and WriteFile move at most a DWORD's worth per call.
DWORD PartOf(std::int64_t ACount) { return static_cast<DWORD>(std::min<std::int64_t>(ACount, 1 << 30)); }

}  // namespace

// TFileStream

TFileStream::TFileStream(const String& AFileName, std::uint16_t AMode)
    : FFileName(ExpandFileName(AFileName)), FHandle(INVALID_HANDLE_VALUE) {
  const bool LCreate = (AMode & 0xFF00) == fmCreate;
  // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: it fails as no file.
  FHandle = CreateFileW(WideText(FFileName), AccessOf(AMode), ShareOf(AMode), nullptr,
                        LCreate ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) {
    const String LText = LastErrorText();
    if (LCreate) throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {FFileName, LText}));
    throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {FFileName, LText}));
  }
}

std::unique_ptr<TFileStream> TFileStream::OpenRegularFile(const String& AFileName) {
  const String LFileName = ExpandFileName(AFileName);
  const HANDLE LHandle = CreateFileW(WideText(LFileName), GENERIC_READ, ShareOf(fmShareDenyNone), nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (LHandle == INVALID_HANDLE_VALUE) {
    const String LText = LastErrorText();
    // Only a failed opening asks whether a regular file is there at all (a folder fails too).
    if (!FileExists(LFileName)) return nullptr;
    throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {LFileName, LText}));
  }
  LARGE_INTEGER LSize{};
  FILETIME LWritten{};
  if (GetFileType(LHandle) != FILE_TYPE_DISK || !GetFileSizeEx(LHandle, &LSize) ||
      !GetFileTime(LHandle, nullptr, nullptr, &LWritten)) {
    CloseHandle(LHandle);
    return nullptr;
  }
  // FILETIME counts 100-nanosecond units from 1601-01-01 UTC.
  const auto LTicks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(LWritten.dwHighDateTime) << 32) | LWritten.dwLowDateTime);
  const std::int64_t LUnixTime = (LTicks - 116444736000000000) / 10000000;
  return std::unique_ptr<TFileStream>(new TFileStream(LFileName, LHandle, LSize.QuadPart, LUnixTime));
}

TFileStream::~TFileStream() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
}

std::int64_t TFileStream::ReadPart(std::uint8_t* ABuffer, std::int64_t ACount) {
  DWORD LRead = 0;
  if (!ReadFile(FHandle, ABuffer, PartOf(ACount), &LRead, nullptr)) {
    throw EReadError(u"Stream read error. " + LastErrorText());
  }
  return LRead;
}

std::int64_t TFileStream::WritePart(const std::uint8_t* ABuffer, std::int64_t ACount) {
  DWORD LWritten = 0;
  if (!WriteFile(FHandle, ABuffer, PartOf(ACount), &LWritten, nullptr)) {
    throw EWriteError(u"Stream write error. " + LastErrorText());
  }
  return LWritten;
}

std::int64_t TFileStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin) {
  static constexpr DWORD LMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (FAtStart && AOffset == 0 && AOrigin != soEnd) return 0;
  LARGE_INTEGER LMove{};
  LMove.QuadPart = AOffset;
  LARGE_INTEGER LResult{};
  if (!SetFilePointerEx(FHandle, LMove, &LResult, LMethod[AOrigin])) {
    if (GetLastError() == ERROR_NEGATIVE_SEEK) CheckNotBeforeStart(-1);
    throw EStreamError(u"The file position cannot be set. " + LastErrorText());
  }
  FAtStart = LResult.QuadPart == 0;
  return LResult.QuadPart;
}

std::int64_t TFileStream::Size() {
  if (FMeasuredSize >= 0) return FMeasuredSize;
  LARGE_INTEGER LSize{};
  if (!GetFileSizeEx(FHandle, &LSize)) {
    throw EStreamError(u"The file size cannot be read. " + LastErrorText());
  }
  return LSize.QuadPart;
}

void TFileStream::SetSize(std::int64_t ANewSize) {
  CheckNotBeforeStart(ANewSize);
  const std::int64_t LPosition = Position();
  Seek(ANewSize, soBeginning);
  if (!SetEndOfFile(FHandle)) {
    const String LText = LastErrorText();
    Seek(LPosition, soBeginning);
    throw EStreamError(u"The file size cannot be changed. " + LText);
  }
  // The position stays where it was, or at the new end when that is before it.
  Seek(std::min(LPosition, ANewSize), soBeginning);
}
