// SPDX-License-Identifier: Apache-2.0
#include "rtl/StringList.h"

// TStrings

int TStrings::Add(const String& AText) {
  // Taken before the insertion, because the old count is the index of the new line.
  const int LIndex = Count();
  Insert(LIndex, AText);
  return LIndex;
}

// ALimit itself is out of range. In a list of 3 lines Get passes 3 and accepts 0 to 2, while
// Insert passes 4 so that index 3 appends.
void TStrings::CheckIndex(int AIndex, int ALimit) const {
  if (AIndex < 0 || AIndex >= ALimit) {
    throw EStringListError(Format(u"List index out of bounds (%d)", {std::int64_t(AIndex)}));
  }
}

bool TStrings::SameLine(std::u16string_view A, std::u16string_view B) const {
  return FCaseSensitive ? A == B : SameText(A, B);
}

int TStrings::IndexOf(std::u16string_view AText) const {
  for (int I = 0, LCount = Count(); I < LCount; ++I) {
    if (SameLine(Get(I), AText)) return I;
  }
  return -1;
}

String TStrings::Names(int AIndex) const {
  const String& LLine = Get(AIndex);
  const std::size_t LPos = LLine.find(FNameValueSeparator);
  return LPos == String::npos ? String() : LLine.substr(0, LPos);
}

String TStrings::ValueFromIndex(int AIndex) const {
  const String& LLine = Get(AIndex);
  const std::size_t LPos = LLine.find(FNameValueSeparator);
  // For "path=" LPos + 1 equals the length, which substr accepts and answers with an empty text.
  // "a=b=c" has the value "b=c".
  return LPos == String::npos ? String() : LLine.substr(LPos + 1);
}

int TStrings::IndexOfName(std::u16string_view AName) const {
  for (int I = 0, LCount = Count(); I < LCount; ++I) {
    const std::u16string_view LLine = Get(I);
    const std::size_t LPos = LLine.find(FNameValueSeparator);
    // A line such as "=x" has an empty name and does match an empty AName.
    if (LPos != std::u16string_view::npos && SameLine(LLine.substr(0, LPos), AName)) return I;
  }
  return -1;
}

String TStrings::Values(std::u16string_view AName) const {
  const int LIndex = IndexOfName(AName);
  // A missing name and an empty value look the same here; IndexOfName tells them apart.
  return LIndex < 0 ? String() : ValueFromIndex(LIndex);
}

void TStrings::SetValues(std::u16string_view AName, const String& AValue) {
  const int LIndex = IndexOfName(AName);
  // An empty value for a name that is not in the list changes nothing.
  if (AValue.empty()) {
    if (LIndex >= 0) Delete(LIndex);
    return;
  }
  // The whole line is rebuilt, so a match that ignored case takes on AName's spelling: setting
  // "Host" replaces "host=a" with "Host=" and the new value.
  String LLine(AName);
  LLine += FNameValueSeparator;
  LLine += AValue;
  if (LIndex < 0) {
    Add(LLine);
  } else {
    Put(LIndex, LLine);
  }
}

String TStrings::Text() const {
  String LResult;
  for (int I = 0, LCount = Count(); I < LCount; ++I) {
    LResult += Get(I);
    LResult += u"\r\n";
  }
  return LResult;
}

void TStrings::SetText(std::u16string_view AText) {
  // Runs before AText is read, so AText must not be a view of one of this list's own lines.
  Clear();
  std::size_t LStart = 0;
  while (LStart < AText.size()) {
    const std::size_t LEnd = AText.find_first_of(u"\r\n", LStart);
    if (LEnd == std::u16string_view::npos) {
      Add(String(AText.substr(LStart)));
      return;
    }
    Add(String(AText.substr(LStart, LEnd - LStart)));
    LStart = LEnd + 1;
    // CR LF counts as one line end. "a", CR LF, CR LF, "b" gives three lines, the middle one
    // empty.
    if (AText[LEnd] == u'\r' && LStart < AText.size() && AText[LStart] == u'\n') ++LStart;
  }
}

void TStrings::AddStrings(const TStrings& AStrings) {
  // Counted first, so adding a list to itself doubles it once.
  for (int I = 0, LCount = AStrings.Count(); I < LCount; ++I) Add(AStrings.Get(I));
}

void TStrings::Assign(const TStrings& ASource) {
  // Without this, Clear would empty the source before it is copied.
  if (&ASource == this) return;
  Clear();
  AddStrings(ASource);
}

// TStringList

const String& TStringList::Get(int AIndex) const {
  CheckIndex(AIndex, Count());
  return FList[static_cast<std::size_t>(AIndex)];
}

void TStringList::Put(int AIndex, const String& AText) {
  CheckIndex(AIndex, Count());
  FList[static_cast<std::size_t>(AIndex)] = AText;
}

void TStringList::Insert(int AIndex, const String& AText) {
  CheckIndex(AIndex, Count() + 1);
  FList.insert(FList.begin() + AIndex, AText);
}

void TStringList::Delete(int AIndex) {
  CheckIndex(AIndex, Count());
  FList.erase(FList.begin() + AIndex);
}
