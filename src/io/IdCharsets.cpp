// SPDX-License-Identifier: Apache-2.0
#include "io/IdCharsets.h"

#include "rtl/Exception.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

struct TCharsetRow {
  const char* Name;
  std::uint16_t CodePage;  // 0: none
};

// Sorted by the upper-cased name; regenerate with scripts/gen-charsets.py.
constexpr TCharsetRow CharsetRows[] = {
#include "io/IdCharsetTable.inc"
};

// Orders a row's name against the sought name the way the generator sorted them.
int CompareCaseless(const char* ARowName, std::u16string_view AName) {
  std::size_t I = 0;
  for (; ARowName[I] != '\0' && I < AName.size(); ++I) {
    const char16_t LRow = UpCase(static_cast<unsigned char>(ARowName[I]));
    const char16_t LSought = UpCase(AName[I]);
    if (LRow != LSought) return LRow < LSought ? -1 : 1;
  }
  if (ARowName[I] == '\0') return I == AName.size() ? 0 : -1;
  return 1;
}

}  // namespace

int CodePageOfCharset(const String& ACharset) {
  const auto LRow = std::lower_bound(
      std::begin(CharsetRows), std::end(CharsetRows), ACharset,
      [](const TCharsetRow& ARow, const String& AName) { return CompareCaseless(ARow.Name, AName) < 0; });
  if (LRow == std::end(CharsetRows) || CompareCaseless(LRow->Name, ACharset) != 0) return 0;
  return LRow->CodePage;
}

std::shared_ptr<IIdTextEncoding> EncodingForCharset(const String& ACharset) {
  const int LCodePage = ACharset.empty() ? 0 : CodePageOfCharset(ACharset);
  if (LCodePage != 0) {
    try {
      return TextEncodingOfCodePage(static_cast<std::uint16_t>(LCodePage));
    } catch (const Exception&) {
      // A code page this system cannot convert: the bytes go out one per character instead.
    }
  }
  return TextEncodingOfKind(ek8Bit);
}
