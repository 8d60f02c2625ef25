// SPDX-License-Identifier: Apache-2.0
#pragma once
// A queue of bytes in one contiguous array with a movable head: the I/O handler's input
// buffer and its write buffer.
#include "io/IdGlobal.h"
#include "io/IdTextEncoding.h"
#include "rtl/String.h"

#include <cstdint>
#include <functional>
#include <memory>

class TStream;
class TIdBuffer;

// Called after every removal from the front with the number of bytes asked for.
using TIdBufferBytesRemoved = std::function<void(TIdBuffer* ASender, int AByteCount)>;

class TIdBuffer {
public:
  // The spare room added on growth, and the head offset that triggers compaction.
  static constexpr int DefaultGrowthFactor = 2048;

  TIdBuffer() = default;
  explicit TIdBuffer(int AGrowthFactor);
  explicit TIdBuffer(TIdBufferBytesRemoved AOnBytesRemoved);
  // A negative ALength takes the whole array, otherwise its first ALength bytes.
  TIdBuffer(const TIdBytes& ABytes, int ALength);
  TIdBuffer(const TIdBuffer&) = delete;
  TIdBuffer& operator=(const TIdBuffer&) = delete;

  int Size() const { return FSize; }
  // The storage length.
  int Capacity() const { return static_cast<int>(FBytes.size()); }
  // Compacts first; a value below Size raises "Capacity cannot be smaller than Size".
  void SetCapacity(int AValue);
  int GrowthFactor() const { return FGrowthFactor; }
  void SetGrowthFactor(int AValue) { FGrowthFactor = AValue; }
  // The encoding of the text operations when the caller passes none (unset by default).
  const std::shared_ptr<IIdTextEncoding>& Encoding() const { return FByteEncoding; }
  void SetEncoding(const std::shared_ptr<IIdTextEncoding>& AValue) { FByteEncoding = AValue; }
  const TIdBufferBytesRemoved& OnBytesRemoved() const { return FOnBytesRemoved; }
  void SetOnBytesRemoved(TIdBufferBytesRemoved AValue) { FOnBytesRemoved = std::move(AValue); }

  // Appends ALength bytes of ABytes from AOffset; a negative ALength, or one beyond the
  // array, takes every byte behind AOffset. Raises EIdTooMuchDataInBuffer past 2 GB.
  void Write(const TIdBytes& ABytes, int ALength = -1, int AOffset = 0);
  // Appends ALength bytes from ABytes.
  void Write(const std::uint8_t* ABytes, int ALength);
  // Appends the encoded text (Encoding when none is passed).
  void Write(const String& AString, const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr);
  // A negative count takes the rest of the stream from its position, a positive one at
  // most that many bytes from the position, 0 the whole stream from its start.
  void Write(TStream* AStream, std::int64_t AByteCount = 0);
  // Numbers are appended in network byte order.
  void Write(std::uint8_t AValue);
  void Write(std::uint16_t AValue);
  void Write(std::uint32_t AValue);
  void Write(std::int64_t AValue);
  // Each of the eight groups high byte first.
  void Write(const TIdIPv6Address& AValue);

  // Drops bytes from the front; a count of Size or more, or a negative one, empties the
  // buffer.
  void Remove(int AByteCount);
  // Extractions take from the front; a negative count means Size; a count above Size
  // raises EIdNotEnoughDataInBuffer and removes nothing.
  // AAppend false writes over the start of VBytes (lengthened if shorter, never shortened).
  void ExtractToBytes(TIdBytes& VBytes, int AByteCount = -1, bool AAppend = true);
  String ExtractToString(int AByteCount = -1, const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr);
  String Extract(int AByteCount = -1, const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr) {
    return ExtractToString(AByteCount, AByteEncoding);
  }
  void ExtractToStream(TStream* AStream, int AByteCount = -1);
  void ExtractToIdBuffer(TIdBuffer* ABuffer, int AByteCount = -1);
  // Take 1, 2, 4, 8 or 16 bytes from network byte order.
  std::uint8_t ExtractToByte();
  std::uint16_t ExtractToWord();
  std::uint32_t ExtractToLongWord();
  std::int64_t ExtractToInt64();
  TIdIPv6Address ExtractToIPv6();

  // Position of the first match at or after AStartPos, counted from the first unread
  // byte; -1 when absent or the buffer is empty. A start outside the unread bytes raises.
  int IndexOf(const TIdBytes& ABytes, int AStartPos = 0) const;
  int IndexOf(std::uint8_t AByte, int AStartPos = 0) const;
  int IndexOf(const String& AString, int AStartPos = 0,
              const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr) const;
  std::uint8_t PeekByte(int AIndex) const;
  // Decodes the first AByteCount unread bytes without removing them.
  String PeekString(int AByteCount, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) const;

  // Writes every unread byte to the stream without removing them.
  void SaveToStream(TStream* AStream) const;
  // Moves the unread bytes to the start of the storage; with ACanShrink, storage beyond
  // Size + GrowthFactor is released.
  void CompactHead(bool ACanShrink = true);
  // Empties the buffer and releases the storage.
  void Clear();

private:
  int IndexOf(const std::uint8_t* APattern, int ALength, int AStartPos) const;
  int CheckedCount(int AByteCount) const;
  void CheckRoomFor(std::int64_t AByteCount) const;
  void Append(const std::uint8_t* AData, int ACount);
  const std::shared_ptr<IIdTextEncoding>& PickEncoding(const std::shared_ptr<IIdTextEncoding>& AByteEncoding) const;

  TIdBytes FBytes;
  int FHeadIndex = 0;
  int FSize = 0;
  int FGrowthFactor = DefaultGrowthFactor;
  std::shared_ptr<IIdTextEncoding> FByteEncoding;
  TIdBufferBytesRemoved FOnBytesRemoved;
};
