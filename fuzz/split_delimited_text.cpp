// SPDX-License-Identifier: Apache-2.0
// Splitting arbitrary text: pieces are never empty unless trimmed, each sits at its reported
// position, and the string-list form gives the same pieces.
#include "io/IdGlobal.h"
#include "rtl/StringList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

}  // namespace

// The first byte holds the trim flag and the delimiter's length (0 to 3); the delimiter and the
// text follow, one character per byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const bool LTrim = AData[0] & 1;
  const std::size_t LDelimLength = std::min<std::size_t>((AData[0] >> 1) & 3, ASize - 1);
  const String LDelim(AData + 1, AData + 1 + LDelimLength);
  const String LText(AData + 1 + LDelimLength, AData + ASize);

  std::vector<TIdTextPiece> LPieces;
  SplitDelimitedText(LText, LPieces, LTrim, LDelim);
  TStringList LList;
  SplitDelimitedText(LText, &LList, LTrim, LDelim);
  Check(LList.Count() == static_cast<int>(LPieces.size()));

  int LLastPosition = 0;
  for (std::size_t I = 0; I < LPieces.size(); ++I) {
    const TIdTextPiece& LPiece = LPieces[I];
    Check(LList.Strings(static_cast<int>(I)) == LPiece.Text);
    Check(LPiece.Position > LLastPosition && LPiece.Position <= static_cast<int>(LText.size()));
    LLastPosition = LPiece.Position;
    if (LTrim) {
      Check(LPiece.Text == Trim(LPiece.Text));
      Check(LText.find(LPiece.Text, static_cast<std::size_t>(LPiece.Position) - 1) != String::npos);
    } else {
      Check(!LPiece.Text.empty());
      Check(LText.compare(static_cast<std::size_t>(LPiece.Position) - 1, LPiece.Text.size(), LPiece.Text) == 0);
      if (!LDelim.empty()) Check(LPiece.Text.find(LDelim) == String::npos);
    }
  }
  return 0;
}
