// SPDX-License-Identifier: Apache-2.0
#include "io/IdBuffer.h"

#include "io/IdByteOrder.h"
#include "io/IdException.h"
#include "io/IdGlobal.h"
#include "rtl/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Queues bytes in FBytes, where the unread ones are the FSize bytes from FHeadIndex on. The
// writing methods add behind them, mostly through Append, which first moves the run to the start
// of the storage and then grows it if needed. The extracting methods check the count, copy or
// decode the bytes and then call Remove, which advances the head and notifies OnBytesRemoved.
// Remove may move or free the storage, so no pointer into it may be used afterwards. Sizes and
// positions are int, hence this limit.
constexpr std::int64_t MaxBufferSize = std::numeric_limits<std::int32_t>::max();

}  // namespace

TIdBuffer::TIdBuffer(int AGrowthFactor) : FGrowthFactor(AGrowthFactor) {}

TIdBuffer::TIdBuffer(TIdBufferBytesRemoved AOnBytesRemoved) : FOnBytesRemoved(std::move(AOnBytesRemoved)) {}

TIdBuffer::TIdBuffer(const TIdBytes& ABytes, int ALength) { Write(ABytes, ALength < 0 ? -1 : ALength, 0); }

void TIdBuffer::SetCapacity(int AValue) {
  if (AValue < FSize) {
    throw EIdException(u"Capacity cannot be smaller than Size");
  }
  // Resizing cuts at the end of the storage, so the unread bytes must be at its start first. With
  // 100 bytes at head 50, a capacity of 120 would otherwise lose the last 30.
  CompactHead(true);
  FBytes.resize(static_cast<std::size_t>(AValue));
}

void TIdBuffer::CheckRoomFor(std::int64_t AByteCount) const {
  // The sum is taken in 64 bits, so it cannot wrap before it is compared.
  if (FSize + AByteCount > MaxBufferSize) {
    throw EIdTooMuchDataInBuffer();
  }
}

void TIdBuffer::Append(const std::uint8_t* AData, int ACount) {
  if (ACount <= 0) {
    return;
  }
  CheckRoomFor(ACount);
  if (FSize == 0) {
    // A fresh copy of exactly the new bytes: no spare room until the buffer grows.
    FHeadIndex = 0;
    FBytes.assign(AData, AData + ACount);
    FSize = ACount;
    return;
  }
  // After this the unread bytes end at index FSize, where the new ones are copied. Nothing is
  // released here, as the room is about to be used.
  CompactHead(false);
  if (Capacity() - FSize < ACount) {
    // Growing adds the growth factor on top of the need, so that small appends don't each
    // reallocate: 10 bytes in a full storage plus 5 new ones give 2063 with the default factor,
    // leaving 2048 spare.
    const std::int64_t LNewCapacity =
        std::min<std::int64_t>(std::int64_t(FSize) + ACount + FGrowthFactor, MaxBufferSize);
    FBytes.resize(static_cast<std::size_t>(LNewCapacity));
  }
  std::memcpy(FBytes.data() + FSize, AData, static_cast<std::size_t>(ACount));
  FSize += ACount;
}

void TIdBuffer::Write(const TIdBytes& ABytes, int ALength, int AOffset) {
  // A negative offset counts as 0 and one past the end leaves nothing to append. For an array of
  // 10 with offset 4 and length 20, 6 bytes lie behind the offset and 6 are taken.
  const std::int64_t LOffset = std::max(AOffset, 0);
  const std::int64_t LBehind = std::max<std::int64_t>(std::int64_t(ABytes.size()) - LOffset, 0);
  const std::int64_t LCount = (ALength < 0 || ALength > LBehind) ? LBehind : ALength;
  if (LCount > 0) {
    Append(ABytes.data() + LOffset, static_cast<int>(LCount));
  }
}

void TIdBuffer::Write(const std::uint8_t* ABytes, int ALength) {
  if (ALength > 0) {
    Append(ABytes, ALength);
  }
}

void TIdBuffer::Write(const String& AString, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) {
  const TIdBytes LBytes = TextToBytes(AString, PickEncoding(AByteEncoding));
  Write(LBytes);
}

void TIdBuffer::Write(TStream* AStream, std::int64_t AByteCount) {
  std::int64_t LCount;
  if (AByteCount == 0) {
    AStream->SetPosition(0);
    LCount = AStream->Size();
  } else {
    const std::int64_t LLeft = std::max<std::int64_t>(AStream->Size() - AStream->Position(), 0);
    LCount = AByteCount < 0 ? LLeft : std::min(AByteCount, LLeft);
  }
  if (LCount <= 0) {
    return;
  }
  // The limit is checked before the storage is touched, so a stream that is too large leaves the
  // buffered bytes as they were.
  CheckRoomFor(LCount);
  CompactHead(true);
  FBytes.resize(static_cast<std::size_t>(FSize + LCount));
  // The stream reads straight into the storage behind the unread bytes. FSize grows only
  // afterwards, so a read that raises adds no bytes to the queue.
  AStream->ReadBuffer(FBytes.data() + FSize, LCount);
  FSize += static_cast<int>(LCount);
}

void TIdBuffer::Write(std::uint8_t AValue) { Append(&AValue, 1); }

void TIdBuffer::Write(std::uint16_t AValue) {
  std::uint8_t LBytes[sizeof AValue];
  PutNumber(LBytes, AValue, true);
  Append(LBytes, sizeof LBytes);
}

void TIdBuffer::Write(std::uint32_t AValue) {
  std::uint8_t LBytes[sizeof AValue];
  PutNumber(LBytes, AValue, true);
  Append(LBytes, sizeof LBytes);
}

void TIdBuffer::Write(std::int64_t AValue) {
  std::uint8_t LBytes[sizeof AValue];
  PutNumber(LBytes, AValue, true);
  Append(LBytes, sizeof LBytes);
}

void TIdBuffer::Write(const TIdIPv6Address& AValue) {
  std::uint8_t LBytes[sizeof AValue];
  for (std::size_t I = 0; I < AValue.size(); ++I) {
    PutNumber(LBytes + 2 * I, AValue[I], true);
  }
  Append(LBytes, sizeof LBytes);
}

void TIdBuffer::Remove(int AByteCount) {
  if (AByteCount < 0) {
    // The negative count is replaced before anything is removed, so the handler below gets the
    // real number.
    AByteCount = FSize;
  }
  if (AByteCount >= FSize) {
    Clear();
  } else if (AByteCount > 0) {
    FHeadIndex += AByteCount;
    FSize -= AByteCount;
    // The head may drift up to the growth factor before the bytes are moved, which spares a move
    // on each small removal. With 5000 bytes and a factor of 2048, removing 2048 moves nothing;
    // one byte more makes the head 2049 and brings the remaining 2951 to the start.
    if (FHeadIndex > FGrowthFactor) {
      CompactHead(true);
    }
  }
  // The handler runs last and so sees the buffer already reduced. It is also called for a count of
  // 0, but not when Clear is called directly.
  if (FOnBytesRemoved) {
    FOnBytesRemoved(this, AByteCount);
  }
}

// Turns a requested count into a usable one before an extraction changes anything: negative means
// all unread bytes, and more than there are raises.
int TIdBuffer::CheckedCount(int AByteCount) const {
  if (AByteCount < 0) {
    return FSize;
  }
  if (AByteCount > FSize) {
    throw EIdNotEnoughDataInBuffer(AByteCount, FSize);
  }
  return AByteCount;
}

void TIdBuffer::ExtractToBytes(TIdBytes& VBytes, int AByteCount, bool AAppend) {
  const int LCount = CheckedCount(AByteCount);
  if (LCount == 0) {
    return;
  }
  const std::uint8_t* LFirst = FBytes.data() + FHeadIndex;
  if (AAppend) {
    VBytes.insert(VBytes.end(), LFirst, LFirst + LCount);
  } else {
    if (VBytes.size() < static_cast<std::size_t>(LCount)) {
      VBytes.resize(static_cast<std::size_t>(LCount));
    }
    std::memcpy(VBytes.data(), LFirst, static_cast<std::size_t>(LCount));
  }
  // The bytes are removed only after the copy, since this call can free or move what LFirst points
  // to.
  Remove(LCount);
}

String TIdBuffer::ExtractToString(int AByteCount, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) {
  const int LCount = CheckedCount(AByteCount);
  if (LCount == 0) {
    return String();
  }
  String LResult = PeekString(LCount, AByteEncoding);
  Remove(LCount);
  return LResult;
}

void TIdBuffer::ExtractToStream(TStream* AStream, int AByteCount) {
  const int LCount = CheckedCount(AByteCount);
  if (LCount == 0) {
    return;
  }
  // Puts the unread bytes at index 0, which is why the write starts at the beginning of the
  // storage. If the write raises, they stay in the buffer.
  CompactHead(true);
  AStream->WriteBuffer(FBytes.data(), LCount);
  Remove(LCount);
}

void TIdBuffer::ExtractToIdBuffer(TIdBuffer* ABuffer, int AByteCount) {
  const int LCount = CheckedCount(AByteCount);
  if (LCount == 0) {
    return;
  }
  ABuffer->Append(FBytes.data() + FHeadIndex, LCount);
  Remove(LCount);
}

std::uint8_t TIdBuffer::ExtractToByte() {
  // Called for its exception alone: it keeps the read below from going past the unread bytes.
  CheckedCount(1);
  const std::uint8_t LResult = FBytes[static_cast<std::size_t>(FHeadIndex)];
  Remove(1);
  return LResult;
}

std::uint16_t TIdBuffer::ExtractToWord() {
  CheckedCount(2);
  const auto LResult = GetNumber<std::uint16_t>(FBytes.data() + FHeadIndex, true);
  Remove(2);
  return LResult;
}

std::uint32_t TIdBuffer::ExtractToLongWord() {
  CheckedCount(4);
  const auto LResult = GetNumber<std::uint32_t>(FBytes.data() + FHeadIndex, true);
  Remove(4);
  return LResult;
}

std::int64_t TIdBuffer::ExtractToInt64() {
  CheckedCount(8);
  const auto LResult = GetNumber<std::int64_t>(FBytes.data() + FHeadIndex, true);
  Remove(8);
  return LResult;
}

TIdIPv6Address TIdBuffer::ExtractToIPv6() {
  TIdIPv6Address LResult;
  CheckedCount(sizeof LResult);
  for (std::size_t I = 0; I < LResult.size(); ++I) {
    LResult[I] = GetNumber<std::uint16_t>(FBytes.data() + FHeadIndex + 2 * I, true);
  }
  Remove(sizeof LResult);
  return LResult;
}

int TIdBuffer::IndexOf(const std::uint8_t* APattern, int ALength, int AStartPos) const {
  // An empty buffer answers -1 before the arguments are checked, so an empty pattern or a start of
  // 0 does not raise there.
  if (FSize == 0) {
    return -1;
  }
  if (ALength <= 0) {
    throw EIdException(u"Buffer terminator must be specified.");
  }
  if (AStartPos < 0 || AStartPos >= FSize) {
    throw EIdException(u"Buffer start position is invalid.");
  }
  const std::uint8_t* LFirst = FBytes.data() + FHeadIndex;
  const std::uint8_t* LLast = LFirst + FSize;
  const std::uint8_t* LFound;
  if (ALength == 1) {
    LFound = static_cast<const std::uint8_t*>(
        std::memchr(LFirst + AStartPos, APattern[0], static_cast<std::size_t>(FSize - AStartPos)));
    // A miss is mapped to the end pointer, as std::search reports it, so both branches share one
    // test.
    LFound = LFound ? LFound : LLast;
  } else {
    LFound = std::search(LFirst + AStartPos, LLast, APattern, APattern + ALength);
  }
  // The position counts from the first unread byte, not from AStartPos: in "ab\r\ncd", a search
  // for "\r\n" from 1 gives 2.
  return LFound == LLast ? -1 : static_cast<int>(LFound - LFirst);
}

int TIdBuffer::IndexOf(const TIdBytes& ABytes, int AStartPos) const {
  return IndexOf(ABytes.data(), static_cast<int>(ABytes.size()), AStartPos);
}

int TIdBuffer::IndexOf(std::uint8_t AByte, int AStartPos) const { return IndexOf(&AByte, 1, AStartPos); }

int TIdBuffer::IndexOf(const String& AString, int AStartPos,
                       const std::shared_ptr<IIdTextEncoding>& AByteEncoding) const {
  return IndexOf(TextToBytes(AString, PickEncoding(AByteEncoding)), AStartPos);
}

std::uint8_t TIdBuffer::PeekByte(int AIndex) const {
  if (FSize == 0) {
    throw EIdException(u"No bytes in buffer.");
  }
  if (AIndex < 0 || AIndex >= FSize) {
    throw EIdException(u"Index out of bounds.");
  }
  return FBytes[static_cast<std::size_t>(FHeadIndex + AIndex)];
}

String TIdBuffer::PeekString(int AByteCount, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) const {
  return BytesToText(FBytes, FHeadIndex, CheckedCount(AByteCount), PickEncoding(AByteEncoding));
}

void TIdBuffer::SaveToStream(TStream* AStream) const {
  if (FSize > 0) {
    AStream->WriteBuffer(FBytes.data() + FHeadIndex, FSize);
  }
}

void TIdBuffer::CompactHead(bool ACanShrink) {
  if (FHeadIndex == 0) {
    return;
  }
  // The old and new places may overlap, which memmove allows and memcpy does not.
  std::memmove(FBytes.data(), FBytes.data() + FHeadIndex, static_cast<std::size_t>(FSize));
  FHeadIndex = 0;
  // Only storage beyond the spare room is given up, and only when the head had moved; with the
  // head at 0 the method has already returned.
  if (ACanShrink && Capacity() - FSize > FGrowthFactor) {
    FBytes.resize(static_cast<std::size_t>(FSize + FGrowthFactor));
    FBytes.shrink_to_fit();
  }
}

void TIdBuffer::Clear() {
  // Swapping with an empty array frees the memory; clear() would be allowed to keep it.
  TIdBytes().swap(FBytes);
  FHeadIndex = 0;
  FSize = 0;
}

const std::shared_ptr<IIdTextEncoding>& TIdBuffer::PickEncoding(
    const std::shared_ptr<IIdTextEncoding>& AByteEncoding) const {
  // The caller's encoding wins over the buffer's own; the result is null when neither is set.
  return AByteEncoding ? AByteEncoding : FByteEncoding;
}
