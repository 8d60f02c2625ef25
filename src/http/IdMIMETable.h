// SPDX-License-Identifier: Apache-2.0
#pragma once
// File extensions and their content types, for sending files. Readable from several
// connection threads at once.
#include "rtl/String.h"

#include <shared_mutex>
#include <string_view>
#include <unordered_map>

class TIdMIMETable {
public:
  // Starts with the types of the files a web site is usually made of.
  TIdMIMETable();
  TIdMIMETable(const TIdMIMETable&) = delete;
  TIdMIMETable& operator=(const TIdMIMETable&) = delete;

  // AExt with or without its leading "."; case ignored. Replaces an existing entry.
  void AddMimeType(std::u16string_view AExt, const String& AMIMEType);
  // The type registered for the file name's extension, "application/octet-stream" when
  // there is none.
  String GetFileMIMEType(std::u16string_view AFileName) const;

private:
  static String KeyOf(std::u16string_view AExt);

  mutable std::shared_mutex FLock;
  std::unordered_map<String, String> FTypes;
};
