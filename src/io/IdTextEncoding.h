// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text encodings: the objects that turn UTF-16 text into bytes and back.
//
// An encoding is shared and reference-counted (std::shared_ptr<IIdTextEncoding>); an unset
// pointer means "not chosen", and the selectors below fill it in. Encoding objects never change
// after creation, so threads share them without locks.
#include "rtl/String.h"

#include <cstdint>
#include <memory>
#include <vector>

using TIdWideChars = std::vector<char16_t>;

// Counts are 32-bit signed. The public operations check their arguments and raise the root
// Exception with one of these texts: "Character index out of bounds (%d)", "Invalid count (%d)",
// "Invalid destination index (%d)", "Invalid destination array", "Invalid source array".
// A count of 0 converts nothing. Text indexes are 1-based, array indexes 0-based.
class IIdTextEncoding {
public:
  IIdTextEncoding() = default;
  IIdTextEncoding(const IIdTextEncoding&) = delete;
  IIdTextEncoding& operator=(const IIdTextEncoding&) = delete;
  virtual ~IIdTextEncoding() = default;

  // The core: whole spans per call.
  int GetByteCount(const char16_t* AChars, int ACharCount) const;
  int GetBytes(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const;
  int GetCharCount(const std::uint8_t* ABytes, int AByteCount) const;
  int GetChars(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const;

  // Upper bounds for sizing buffers.
  virtual int GetMaxByteCount(int ACharCount) const = 0;
  virtual int GetMaxCharCount(int AByteCount) const = 0;
  // The byte-order mark of the encoding; empty for most.
  virtual TIdBytes GetPreamble() const = 0;
  // One byte per character.
  virtual bool GetIsSingleByte() const = 0;

  int GetByteCount(const TIdWideChars& AChars) const;
  int GetByteCount(const TIdWideChars& AChars, int ACharIndex, int ACharCount) const;
  int GetByteCount(const String& AText) const;
  int GetByteCount(const String& AText, int ACharIndex, int ACharCount) const;

  TIdBytes GetBytes(const TIdWideChars& AChars) const;
  TIdBytes GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount) const;
  int GetBytes(const TIdWideChars& AChars, int ACharIndex, int ACharCount, TIdBytes& VBytes, int AByteIndex) const;
  TIdBytes GetBytes(const String& AText) const;
  int GetBytes(const String& AText, int ACharIndex, int ACharCount, TIdBytes& VBytes, int AByteIndex) const;

  int GetCharCount(const TIdBytes& ABytes) const;
  int GetCharCount(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const;

  TIdWideChars GetChars(const TIdBytes& ABytes) const;
  TIdWideChars GetChars(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const;
  int GetChars(const TIdBytes& ABytes, int AByteIndex, int AByteCount, TIdWideChars& VChars, int ACharIndex) const;

  String GetString(const TIdBytes& ABytes) const;
  String GetString(const TIdBytes& ABytes, int AByteIndex, int AByteCount) const;

protected:
  // Called with valid spans only (non-null when the count is above 0). The "Get" forms fill
  // at most the given space and answer how much they wrote.
  virtual int CountBytes(const char16_t* AChars, int ACharCount) const = 0;
  virtual int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const = 0;
  virtual int CountChars(const std::uint8_t* ABytes, int AByteCount) const = 0;
  virtual int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const = 0;
};

class TIdTextEncodingBase : public IIdTextEncoding {
public:
  bool GetIsSingleByte() const override { return FIsSingleByte; }
  int MaxCharSize() const { return FMaxCharSize; }
  TIdBytes GetPreamble() const override { return {}; }

protected:
  TIdTextEncodingBase(bool AIsSingleByte, int AMaxCharSize)
      : FIsSingleByte(AIsSingleByte), FMaxCharSize(AMaxCharSize) {}
  void SetMaxCharSize(int ASize) {
    FMaxCharSize = ASize;
    FIsSingleByte = ASize == 1;
  }

private:
  bool FIsSingleByte = false;
  int FMaxCharSize = 1;
};

// A code page converted by the system (iconv on POSIX). Unmappable characters become "?" and
// undecodable bytes U+FFFD.
class TIdMBCSEncoding : public TIdTextEncodingBase {
public:
  // Code page 0 is the system's default (the locale's character set). An unknown code page
  // raises EIdException "Invalid codepage (%d)"; 20127 falls back to 1252, then 437.
  explicit TIdMBCSEncoding(int ACodePage = 0);

  int CodePage() const { return FCodePage; }

  int GetMaxByteCount(int ACharCount) const override;
  int GetMaxCharCount(int AByteCount) const override;
  TIdBytes GetPreamble() const override;

protected:
  // For the code pages converted by our own code (UTF-7, UTF-8).
  TIdMBCSEncoding(int ACodePage, int AMaxCharSize);

  int CountBytes(const char16_t* AChars, int ACharCount) const override;
  int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const override;
  int CountChars(const std::uint8_t* ABytes, int AByteCount) const override;
  int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const override;

private:
  int FCodePage = 0;
  std::string FCharsetName;  // the system's name of the code page
};

// Code page 65000. Direct characters are A-Z a-z 0-9 '(),-./:? space, tab, CR and LF; every
// other character goes into a base64 run that always ends with "-"; "+" alone is "+-".
// Malformed input decodes to U+FFFD: one per byte above 127, one per empty or truncated run,
// one per unpaired surrogate.
class TIdUTF7Encoding : public TIdMBCSEncoding {
public:
  TIdUTF7Encoding();

  int GetMaxByteCount(int ACharCount) const override;
  int GetMaxCharCount(int AByteCount) const override;

protected:
  explicit TIdUTF7Encoding(int ACodePage, int AMaxCharSize) : TIdMBCSEncoding(ACodePage, AMaxCharSize) {}

  int CountBytes(const char16_t* AChars, int ACharCount) const override;
  int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const override;
  int CountChars(const std::uint8_t* ABytes, int AByteCount) const override;
  int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const override;
};

// Code page 65001. Unpaired surrogates encode as U+FFFD; every maximal ill-formed subsequence
// decodes to one U+FFFD (the Unicode recommendation).
class TIdUTF8Encoding : public TIdUTF7Encoding {
public:
  TIdUTF8Encoding();

  int GetMaxByteCount(int ACharCount) const override;
  int GetMaxCharCount(int AByteCount) const override;

protected:
  int CountBytes(const char16_t* AChars, int ACharCount) const override;
  int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const override;
  int CountChars(const std::uint8_t* ABytes, int AByteCount) const override;
  int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const override;
};

// Two bytes per code unit, low byte first; a last odd byte is ignored.
class TIdUTF16LittleEndianEncoding : public TIdTextEncodingBase {
public:
  TIdUTF16LittleEndianEncoding() : TIdTextEncodingBase(false, 4) {}

  int GetMaxByteCount(int ACharCount) const override;
  int GetMaxCharCount(int AByteCount) const override;
  TIdBytes GetPreamble() const override;

protected:
  int CountBytes(const char16_t* AChars, int ACharCount) const override;
  int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const override;
  int CountChars(const std::uint8_t* ABytes, int AByteCount) const override;
  int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const override;

  virtual bool BigEndian() const { return false; }
};

// As little-endian, high byte first.
class TIdUTF16BigEndianEncoding : public TIdUTF16LittleEndianEncoding {
public:
  TIdBytes GetPreamble() const override;

protected:
  bool BigEndian() const override { return true; }
};

// One byte per code unit: code units below the limit as that byte, others as "?"; bytes below
// the limit decode to that code unit, others to U+FFFD.
class TIdSingleByteEncoding : public TIdTextEncodingBase {
public:
  explicit TIdSingleByteEncoding(char16_t ALimit) : TIdTextEncodingBase(true, 1), FLimit(ALimit) {}

  int GetMaxByteCount(int ACharCount) const override { return ACharCount; }
  int GetMaxCharCount(int AByteCount) const override { return AByteCount; }

protected:
  int CountBytes(const char16_t*, int ACharCount) const override { return ACharCount; }
  int EncodeChars(const char16_t* AChars, int ACharCount, std::uint8_t* ABytes, int AByteCount) const override;
  int CountChars(const std::uint8_t*, int AByteCount) const override { return AByteCount; }
  int DecodeBytes(const std::uint8_t* ABytes, int AByteCount, char16_t* AChars, int ACharCount) const override;

private:
  char16_t FLimit;
};

// Seven-bit ASCII.
class TIdASCIIEncoding : public TIdSingleByteEncoding {
public:
  TIdASCIIEncoding() : TIdSingleByteEncoding(128) {}
};

// Each byte is the code unit of the same number (U+0000..U+00FF).
class TId8BitEncoding : public TIdSingleByteEncoding {
public:
  TId8BitEncoding() : TIdSingleByteEncoding(256) {}
};

// The kinds of shared encoding.
enum TIdTextEncodingKind : std::uint8_t {
  ekDefault = 0,
  ekOSDefault = 1,
  ek8Bit = 2,
  ekASCII = 3,
  ekUTF16BE = 4,
  ekUTF16LE = 5,
  ekUTF7 = 6,
  ekUTF8 = 7,
};

// What ekDefault stands for; ekASCII, never changed by the program.
extern const TIdTextEncodingKind DefaultTextEncodingKind;

// The process-wide encoding of a kind, created on first use (only the low 7 bits count;
// ekOSDefault and values above 7 give the system's default code page). Thread-safe.
std::shared_ptr<IIdTextEncoding> TextEncodingOfKind(std::uint8_t AKind);
// 20127 gives the shared ASCII encoding, 1200/1201 the shared UTF-16 LE/BE, 65000 UTF-7,
// 65001 UTF-8; any other code page a new TIdMBCSEncoding (which may raise "Invalid codepage").
std::shared_ptr<IIdTextEncoding> TextEncodingOfCodePage(std::uint16_t ACodePage);
// Fills an unset encoding with the shared one of the kind.
void EnsureTextEncoding(std::shared_ptr<IIdTextEncoding>& VEncoding, TIdTextEncodingKind AKind = ekDefault);
// The given encoding if set, else the fallback if set, else the shared one of the kind.
std::shared_ptr<IIdTextEncoding> PickTextEncoding(const std::shared_ptr<IIdTextEncoding>& AEncoding,
                                                  const std::shared_ptr<IIdTextEncoding>& AFallback,
                                                  TIdTextEncodingKind AKind = ekDefault);
