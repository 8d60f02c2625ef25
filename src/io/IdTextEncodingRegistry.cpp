// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

namespace {

// ---- Shared encodings ----

// The object of one class, made on first use. The function-local static settles a race
// between threads asking for the first time: exactly one makes it, the others wait for it.
template <class TEncoding>
const std::shared_ptr<IIdTextEncoding>& SharedEncoding() {
  static const std::shared_ptr<IIdTextEncoding> LEncoding = std::make_shared<TEncoding>();
  return LEncoding;
}

// The reference points at a function-local static, so it stays valid for later callers. The
// default branch serves ekOSDefault, to which TextEncodingOfKind has already reduced unknown
// kinds.
const std::shared_ptr<IIdTextEncoding>& SharedEncodingOfKind(TIdTextEncodingKind AKind) {
  switch (AKind) {
    case ek8Bit: return SharedEncoding<TId8BitEncoding>();
    case ekASCII: return SharedEncoding<TIdASCIIEncoding>();
    case ekUTF16BE: return SharedEncoding<TIdUTF16BigEndianEncoding>();
    case ekUTF16LE: return SharedEncoding<TIdUTF16LittleEndianEncoding>();
    case ekUTF7: return SharedEncoding<TIdUTF7Encoding>();
    case ekUTF8: return SharedEncoding<TIdUTF8Encoding>();
    default: return SharedEncoding<TIdMBCSEncoding>();
  }
}

}  // namespace

// ---- Selectors ----

const TIdTextEncodingKind DefaultTextEncodingKind = ekASCII;

std::shared_ptr<IIdTextEncoding> TextEncodingOfKind(std::uint8_t AKind) {
  // The top bit is ignored, so 0x85 selects the same kind as 0x05.
  auto LKind = static_cast<TIdTextEncodingKind>(AKind & 0x7F);
  // Resolved before the range check; the inner test keeps ekDefault from resolving to itself if
  // the constant is ever set to it.
  if (LKind == ekDefault) LKind = DefaultTextEncodingKind == ekDefault ? ekASCII : DefaultTextEncodingKind;
  if (LKind > ekUTF8) LKind = ekOSDefault;
  return SharedEncodingOfKind(LKind);
}

// The five listed pages return shared objects. Another page gets a new object on each call, so
// asking for 1252 twice gives two, and its constructor throws when the system cannot convert the
// page.
std::shared_ptr<IIdTextEncoding> TextEncodingOfCodePage(std::uint16_t ACodePage) {
  switch (ACodePage) {
    case 20127: return TextEncodingOfKind(ekASCII);
    case 1200: return TextEncodingOfKind(ekUTF16LE);
    case 1201: return TextEncodingOfKind(ekUTF16BE);
    case 65000: return TextEncodingOfKind(ekUTF7);
    case 65001: return TextEncodingOfKind(ekUTF8);
    default: return std::make_shared<TIdMBCSEncoding>(ACodePage);
  }
}

// An encoding the caller already set is kept; only a null pointer is filled in.
void EnsureTextEncoding(std::shared_ptr<IIdTextEncoding>& VEncoding, TIdTextEncodingKind AKind) {
  if (!VEncoding) VEncoding = TextEncodingOfKind(AKind);
}

// The first non-null choice wins, and the last step makes the result non-null.
std::shared_ptr<IIdTextEncoding> PickTextEncoding(const std::shared_ptr<IIdTextEncoding>& AEncoding,
                                                  const std::shared_ptr<IIdTextEncoding>& AFallback,
                                                  TIdTextEncodingKind AKind) {
  if (AEncoding) return AEncoding;
  if (AFallback) return AFallback;
  return TextEncodingOfKind(AKind);
}
