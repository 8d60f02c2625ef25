// SPDX-License-Identifier: Apache-2.0
#pragma once
// Ordered lists of text lines with name/value access ("name=value").
#include "rtl/Exception.h"
#include "rtl/String.h"

#include <string_view>
#include <vector>

// An index outside the list.
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

// The behaviour common to every list of lines. A derived list supplies the storage
// (Get, Put, Insert, Delete, Clear, Count); names, values and the text form are built
// on those. Indexes are 0-based; a bad index raises EStringListError
// "List index out of bounds (%d)".
class TStrings {
public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  virtual const String& Get(int AIndex) const = 0;
  virtual void Put(int AIndex, const String& AText) = 0;
  // AIndex may be Count() (append).
  virtual void Insert(int AIndex, const String& AText) = 0;
  virtual void Delete(int AIndex) = 0;
  virtual void Clear() = 0;

  // Appends a line and answers its index.
  int Add(const String& AText);
  const String& Strings(int AIndex) const { return Get(AIndex); }
  void SetStrings(int AIndex, const String& AText) { Put(AIndex, AText); }
  const String& operator[](int AIndex) const { return Get(AIndex); }

  // The first line equal to the text (case ignored unless CaseSensitive); -1 when none.
  int IndexOf(std::u16string_view AText) const;

  // The separator between a line's name and its value ('=' by default). A line without
  // it has an empty name and an empty value.
  char16_t NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t ASeparator) { FNameValueSeparator = ASeparator; }
  // How IndexOf and IndexOfName compare (false by default: case ignored, ASCII rule).
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool AValue) { FCaseSensitive = AValue; }

  // The text before the first separator of the line.
  String Names(int AIndex) const;
  // The text after the first separator of the line.
  String ValueFromIndex(int AIndex) const;
  // The first line whose name equals the given one; lines without a separator never match.
  int IndexOfName(std::u16string_view AName) const;
  // The value of the first line with that name; empty when none.
  String Values(std::u16string_view AName) const;
  // Replaces the first line with that name, or appends one; an empty value deletes it.
  void SetValues(std::u16string_view AName, const String& AValue);

  // Every line followed by CR LF.
  String Text() const;
  // Replaces the lines with the pieces of the text split at CR LF, CR or LF; a final
  // line end adds no empty line.
  void SetText(std::u16string_view AText);

  // Appends every line of the other list.
  virtual void AddStrings(const TStrings& AStrings);
  // Replaces the lines with those of the other list.
  virtual void Assign(const TStrings& ASource);

protected:
  void CheckIndex(int AIndex, int ALimit) const;
  bool SameLine(std::u16string_view A, std::u16string_view B) const;

private:
  char16_t FNameValueSeparator = u'=';
  bool FCaseSensitive = false;
};

// A list of lines in insertion order; duplicates allowed, never sorted.
class TStringList : public TStrings {
public:
  TStringList() = default;

  int Count() const override { return static_cast<int>(FList.size()); }
  const String& Get(int AIndex) const override;
  void Put(int AIndex, const String& AText) override;
  void Insert(int AIndex, const String& AText) override;
  void Delete(int AIndex) override;
  void Clear() override { FList.clear(); }

  std::vector<String>::const_iterator begin() const { return FList.begin(); }
  std::vector<String>::const_iterator end() const { return FList.end(); }

private:
  std::vector<String> FList;
};
