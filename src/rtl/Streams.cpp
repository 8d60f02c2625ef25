// SPDX-License-Identifier: Apache-2.0
#include "rtl/Streams.h"

#include <algorithm>
#include <cstring>

namespace {

// One block size for copying between streams.
constexpr std::int64_t CopyBlockSize = 65536;

void CheckRange(const TIdBytes& ABuffer, std::int64_t AOffset, std::int64_t ACount) {
  const auto LSize = static_cast<std::int64_t>(ABuffer.size());
  if (AOffset < 0 || ACount < 0 || AOffset > LSize || ACount > LSize - AOffset) {
    throw EStreamError(u"The byte range lies outside the buffer.");
  }
}

}  // namespace

// TStream

void TStream::CheckNotBeforeStart(std::int64_t APosition) {
  if (APosition < 0) throw EStreamError(u"A stream position cannot lie before its start.");
}

std::int64_t TStream::Size() {
  const std::int64_t LPosition = Seek(0, soCurrent);
  const std::int64_t LSize = Seek(0, soEnd);
  Seek(LPosition, soBeginning);
  return LSize;
}

void TStream::ReadBuffer(void* ABuffer, std::int64_t ACount) {
  auto* LOut = static_cast<std::uint8_t*>(ABuffer);
  while (ACount > 0) {
    const std::int64_t LRead = Read(LOut, ACount);
    if (LRead <= 0) throw EReadError(u"Stream read error");
    LOut += LRead;
    ACount -= LRead;
  }
}

void TStream::WriteBuffer(const void* ABuffer, std::int64_t ACount) {
  const auto* LIn = static_cast<const std::uint8_t*>(ABuffer);
  while (ACount > 0) {
    const std::int64_t LWritten = Write(LIn, ACount);
    if (LWritten <= 0) throw EWriteError(u"Stream write error");
    LIn += LWritten;
    ACount -= LWritten;
  }
}

std::int64_t TStream::ReadBytes(TIdBytes& VBuffer, std::int64_t AOffset, std::int64_t ACount) {
  CheckRange(VBuffer, AOffset, ACount);
  return ACount == 0 ? 0 : Read(VBuffer.data() + AOffset, ACount);
}

std::int64_t TStream::WriteBytes(const TIdBytes& ABuffer, std::int64_t AOffset, std::int64_t ACount) {
  CheckRange(ABuffer, AOffset, ACount);
  return ACount == 0 ? 0 : Write(ABuffer.data() + AOffset, ACount);
}

std::int64_t TStream::CopyFrom(TStream* ASource, std::int64_t ACount) {
  if (ACount <= 0) {
    ASource->SetPosition(0);
    ACount = ASource->Size();
  }
  TIdBytes LBlock(static_cast<std::size_t>(std::min(ACount, CopyBlockSize)));
  for (std::int64_t LLeft = ACount; LLeft > 0;) {
    const std::int64_t LChunk = std::min(LLeft, CopyBlockSize);
    ASource->ReadBuffer(LBlock.data(), LChunk);
    WriteBuffer(LBlock.data(), LChunk);
    LLeft -= LChunk;
  }
  return ACount;
}

// TMemoryStream

std::int64_t TMemoryStream::Read(void* ABuffer, std::int64_t ACount) {
  const std::int64_t LCount = std::min(ACount, Size() - FPosition);
  if (LCount <= 0) return 0;
  std::memcpy(ABuffer, FData.data() + FPosition, static_cast<std::size_t>(LCount));
  FPosition += LCount;
  return LCount;
}

std::int64_t TMemoryStream::Write(const void* ABuffer, std::int64_t ACount) {
  if (ACount <= 0) return 0;
  const std::int64_t LEnd = FPosition + ACount;
  // A position past the end leaves a gap of zero bytes.
  if (LEnd > Size()) FData.resize(static_cast<std::size_t>(LEnd));
  std::memcpy(FData.data() + FPosition, ABuffer, static_cast<std::size_t>(ACount));
  FPosition = LEnd;
  return ACount;
}

std::int64_t TMemoryStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin) {
  std::int64_t LBase = 0;
  if (AOrigin == soCurrent) LBase = FPosition;
  if (AOrigin == soEnd) LBase = Size();
  CheckNotBeforeStart(LBase + AOffset);
  FPosition = LBase + AOffset;
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t ANewSize) {
  CheckNotBeforeStart(ANewSize);
  FData.resize(static_cast<std::size_t>(ANewSize));
  FPosition = std::min(FPosition, ANewSize);
}

void TMemoryStream::Clear() {
  TIdBytes().swap(FData);
  FPosition = 0;
}

// TFileStream

std::int64_t TFileStream::Read(void* ABuffer, std::int64_t ACount) {
  auto* LOut = static_cast<std::uint8_t*>(ABuffer);
  std::int64_t LTotal = 0;
  while (LTotal < ACount) {
    const std::int64_t LRead = ReadPart(LOut + LTotal, ACount - LTotal);
    if (LRead == 0) break;
    LTotal += LRead;
  }
  if (LTotal > 0) FAtStart = false;
  return LTotal;
}

std::int64_t TFileStream::Write(const void* ABuffer, std::int64_t ACount) {
  const auto* LIn = static_cast<const std::uint8_t*>(ABuffer);
  std::int64_t LTotal = 0;
  while (LTotal < ACount) {
    LTotal += WritePart(LIn + LTotal, ACount - LTotal);
  }
  if (LTotal > 0) FAtStart = false;
  return LTotal;
}
