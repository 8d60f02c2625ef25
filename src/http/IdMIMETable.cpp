// SPDX-License-Identifier: Apache-2.0
#include "http/IdMIMETable.h"

#include <mutex>

namespace {

struct TMIMERow {
  const char16_t* Ext;
  const char16_t* MIMEType;
};

constexpr TMIMERow DefaultTypes[] = {
    {u".htm", u"text/html"},       {u".html", u"text/html"},        {u".css", u"text/css"},
    {u".js", u"text/javascript"},  {u".mjs", u"text/javascript"},   {u".json", u"application/json"},
    {u".txt", u"text/plain"},      {u".xml", u"text/xml"},          {u".svg", u"image/svg+xml"},
    {u".png", u"image/png"},       {u".jpg", u"image/jpeg"},        {u".jpeg", u"image/jpeg"},
    {u".gif", u"image/gif"},       {u".bmp", u"image/bmp"},         {u".webp", u"image/webp"},
    {u".ico", u"image/x-icon"},    {u".wasm", u"application/wasm"}, {u".pdf", u"application/pdf"},
    {u".zip", u"application/zip"}, {u".mp3", u"audio/mpeg"},        {u".mp4", u"video/mp4"},
    {u".webm", u"video/webm"},     {u".woff", u"font/woff"},        {u".woff2", u"font/woff2"},
};

}  // namespace

TIdMIMETable::TIdMIMETable() {
  for (const TMIMERow& LRow : DefaultTypes) {
    FTypes.emplace(LRow.Ext, LRow.MIMEType);
  }
}

String TIdMIMETable::KeyOf(std::u16string_view AExt) {
  String LKey = LowerCase(AExt);
  if (LKey.empty() || LKey.front() != u'.') {
    LKey.insert(LKey.begin(), u'.');
  }
  return LKey;
}

void TIdMIMETable::AddMimeType(std::u16string_view AExt, const String& AMIMEType) {
  String LKey = KeyOf(AExt);
  std::unique_lock LLock(FLock);
  FTypes.insert_or_assign(std::move(LKey), AMIMEType);
}

String TIdMIMETable::GetFileMIMEType(std::u16string_view AFileName) const {
  const auto LName = AFileName.substr(AFileName.find_last_of(u'/') + 1);
  const auto LDot = LName.rfind(u'.');
  if (LDot != std::u16string_view::npos) {
    const String LKey = LowerCase(LName.substr(LDot));
    std::shared_lock LLock(FLock);
    const auto LFound = FTypes.find(LKey);
    if (LFound != FTypes.end()) {
      return LFound->second;
    }
  }
  return u"application/octet-stream";
}
