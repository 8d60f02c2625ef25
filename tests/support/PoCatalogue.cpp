// SPDX-License-Identifier: Apache-2.0
#include "support/PoCatalogue.h"

#include <fstream>

namespace support {

namespace {

// The text of a quoted PO line, its escapes undone.
std::string Unquoted(const std::string& ALine) {
  const std::size_t LStart = ALine.find('"');
  const std::size_t LEnd = ALine.rfind('"');
  std::string LText;
  // No quote at all leaves LStart at npos, and a lone quote makes LEnd equal LStart; both give an
  // empty text.
  if (LStart == std::string::npos || LEnd <= LStart) return LText;
  for (std::size_t I = LStart + 1; I < LEnd; ++I) {
    // The last quote of the line is the end, so quotes escaped inside the text are content. A
    // backslash right before that end has nothing to escape and is kept.
    if (ALine[I] != '\\' || I + 1 >= LEnd) {
      LText += ALine[I];
      continue;
    }
    const char LEscaped = ALine[++I];
    LText += LEscaped == 'n' ? '\n' : LEscaped == 't' ? '\t' : LEscaped;
  }
  return LText;
}

}  // namespace

std::map<std::string, std::string> ReadPoCatalogue(const std::string& APath) {
  std::map<std::string, std::string> LCatalogue;
  std::ifstream LFile(APath);
  std::string LId;
  std::string LText;
  std::string* LField = nullptr;
  const auto LFinish = [&] {
    // The header has an empty msgid, so its text is dropped here. A repeated msgid overwrites the
    // earlier entry.
    if (!LId.empty()) LCatalogue[LId] = LText;
    LId.clear();
    LText.clear();
  };
  for (std::string LLine; std::getline(LFile, LLine);) {
    if (LLine.rfind("msgid ", 0) == 0) {
      LFinish();
      LId = Unquoted(LLine);
      LField = &LId;
    } else if (LLine.rfind("msgstr ", 0) == 0) {
      LText = Unquoted(LLine);
      LField = &LText;
    } else if (LLine.rfind('"', 0) == 0 && LField) {
      *LField += Unquoted(LLine);
    } else {
      // Any other line, such as a comment or an obsolete "#~" entry, ends the field, so quoted
      // lines after it are not appended to the previous text.
      LField = nullptr;
    }
  }
  // No further msgid follows the last entry, so it is stored here.
  LFinish();
  return LCatalogue;
}

std::map<std::string, std::string> SourceCatalogue(const std::string& ALanguage) {
  const std::string LFolder = LUMARIS_SOURCE_DIR "/po/";
  if (ALanguage != "en") return ReadPoCatalogue(LFolder + ALanguage + ".po");
  std::map<std::string, std::string> LCatalogue = ReadPoCatalogue(LFolder + "lumaris.pot");
  for (auto& [LId, LText] : LCatalogue) LText = LId;
  return LCatalogue;
}

}  // namespace support
