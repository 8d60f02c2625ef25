// SPDX-License-Identifier: Apache-2.0
#pragma once
// Byte streams: the abstract TStream, an in-memory stream and a file stream.
#include "rtl/Exception.h"
#include "rtl/NativeHandles.h"
#include "rtl/String.h"

#include <cstdint>
#include <memory>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A stream operation that cannot be carried out.
class EStreamError : public Exception {
public:
  using Exception::Exception;
};

// Fewer bytes could be read than were required ("Stream read error").
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Fewer bytes could be written than were given ("Stream write error").
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// A file that cannot be created.
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

class TStream {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to ACount bytes at the position; answers how many were read (fewer only at
  // the end of the stream).
  virtual std::int64_t Read(void* ABuffer, std::int64_t ACount) = 0;
  // Writes ACount bytes at the position; answers how many were written.
  virtual std::int64_t Write(const void* ABuffer, std::int64_t ACount) = 0;
  // Moves the position and answers the new one; a position before the start raises
  // EStreamError. A position past the end is allowed: the next write fills the gap.
  virtual std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t ANewSize) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t APosition) { Seek(APosition, soBeginning); }

  // All or nothing: EReadError / EWriteError when the whole count cannot be moved.
  void ReadBuffer(void* ABuffer, std::int64_t ACount);
  void WriteBuffer(const void* ABuffer, std::int64_t ACount);

  // Read into / write from a byte array at AOffset; the range must lie inside the array.
  std::int64_t ReadBytes(TIdBytes& VBuffer, std::int64_t AOffset, std::int64_t ACount);
  std::int64_t WriteBytes(const TIdBytes& ABuffer, std::int64_t AOffset, std::int64_t ACount);

  // Copies ACount bytes from the source's position; ACount <= 0 copies the whole source
  // from its start. Raises EReadError when the source ends early. Answers the count.
  std::int64_t CopyFrom(TStream* ASource, std::int64_t ACount);

protected:
  // Raises EStreamError for a position below 0.
  static void CheckNotBeforeStart(std::int64_t APosition);
};

// A stream held in memory; Memory() is valid until the next change of size.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  std::int64_t Read(void* ABuffer, std::int64_t ACount) override;
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) override;
  std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  // New bytes are zero; a position beyond the new size moves to the end.
  void SetSize(std::int64_t ANewSize) override;

  // Empties the stream and frees its memory.
  void Clear();
  std::uint8_t* Memory() { return FData.data(); }
  const std::uint8_t* Memory() const { return FData.data(); }

private:
  TIdBytes FData;
  std::int64_t FPosition = 0;
};

// A stream that drops whatever is written to it: it stays empty, at position 0, so a
// reader of it finds nothing. For data that must be taken off a connection but not kept.
class TNullStream : public TStream {
public:
  TNullStream() = default;

  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t ACount) override { return ACount > 0 ? ACount : 0; }
  std::int64_t Seek(std::int64_t AOffset, TSeekOrigin) override {
    CheckNotBeforeStart(AOffset);
    return 0;
  }
  std::int64_t Size() override { return 0; }
  void SetSize(std::int64_t) override {}
};

// Open modes: one access mode, optionally or-ed with a share mode. Share modes are
// applied on Windows; POSIX files have no share locks.
constexpr std::uint16_t fmCreate = 0xFF00;  // create or truncate, read and write
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A stream over an open file, one implementation per platform (StreamsPosix.cpp,
// StreamsWindows.cpp). Opening a missing or unreadable file, or a folder, raises
// EFOpenError "Cannot open file \"<full name>\". <system text>"; fmCreate failures raise
// EFCreateError "Cannot create file \"<full name>\". <system text>".
class TFileStream : public TStream {
public:
  TFileStream(const String& AFileName, std::uint16_t AMode);
  ~TFileStream() override;

  // Opens AFileName for reading when it names a regular file, measuring it in the same go:
  // nullptr when nothing of that name exists or it is no regular file (a FIFO does not hold
  // the opening). A regular file that cannot be opened raises EFOpenError as the
  // constructor does. The stream answers Size with the size measured at the opening, and
  // ModifiedUnixTime with the file's last change then.
  static std::unique_ptr<TFileStream> OpenRegularFile(const String& AFileName);

  std::int64_t Read(void* ABuffer, std::int64_t ACount) override;
  std::int64_t Write(const void* ABuffer, std::int64_t ACount) override;
  std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t ANewSize) override;

  // The full (absolute) file name.
  const String& FileName() const { return FFileName; }
  // Seconds since 1970-01-01 UTC of the file's last change, measured by OpenRegularFile on
  // the open file itself; 0 for a stream made by the constructor.
  std::int64_t ModifiedUnixTime() const { return FModifiedUnixTime; }
  // The system's handle, for senders that hand the file to the system (sendfile); they
  // may move the file's position.
  TNativeFile Handle() const {
    FAtStart = false;
    return FHandle;
  }

private:
  TFileStream(const String& AFileName, TNativeFile AHandle, std::int64_t ASize, std::int64_t AModifiedUnixTime)
      : FFileName(AFileName), FHandle(AHandle), FMeasuredSize(ASize), FModifiedUnixTime(AModifiedUnixTime) {}

  // One call of the system: at most ACount bytes (more than 0); 0 read means the file's
  // end. A failure raises EReadError or EWriteError.
  std::int64_t ReadPart(std::uint8_t* ABuffer, std::int64_t ACount);
  std::int64_t WritePart(const std::uint8_t* ABuffer, std::int64_t ACount);

  String FFileName;
  TNativeFile FHandle{};
  // The size measured at the opening by OpenRegularFile; -1: ask the system.
  std::int64_t FMeasuredSize = -1;
  std::int64_t FModifiedUnixTime = 0;
  // A file just opened is at its start: rewinding it needs no system call until the
  // position has moved or the handle was given out.
  mutable bool FAtStart = true;
};
