// SPDX-License-Identifier: Apache-2.0
#include "app/TourRequestHandler.h"

#include "rtl/FileUtils.h"
#include "http/IdHTTPHeaderInfo.h"
#include "rtl/Streams.h"

#include <memory>
#include <utility>

namespace {

struct TContentTypeRow {
  const char16_t* Part;
  const char16_t* ContentType;
};

// Tried in this order: ".JPG" is not in ".JPEG", and ".HTML" must win over ".JS".
constexpr TContentTypeRow ContentTypes[] = {
    {u".GIF", u"image/gif"},      {u".JPG", u"image/jpg"},     {u".JPEG", u"image/jpeg"}, {u".BMP", u"image/bmp"},
    {u".PNG", u"image/png"},      {u".SVG", u"image/svg+xml"}, {u".HTML", u"text/html"},  {u".HTM", u"text/html"},
    {u".JS", u"text/javascript"}, {u".XML", u"text/xml"},      {u".CSS", u"text/css"},
};

constexpr const char16_t* WebAssemblyType = u"application/wasm";

// Only for names no row above matches: browsers run a module script and compile
// WebAssembly only under these types, never as "application/octet-stream".
constexpr TContentTypeRow ContentTypesByExtension[] = {
    {u".MJS", u"text/javascript"},
    {u".WASM", WebAssemblyType},
};

void PointAtFile(TIdHTTPResponseInfo& AResponseInfo, const String& AFileName) {
  auto LStream = std::make_unique<TFileStream>(AFileName, fmOpenRead | fmShareDenyNone);
  AResponseInfo.SetContentStream(std::move(LStream));
}

void AnswerWithPage(const String& ATourFolder, TIdHTTPResponseInfo& AResponseInfo, int AResponseNo,
                    const String& APage) {
  AResponseInfo.SetResponseNo(AResponseNo);
  const String LFileName = DocumentToFileName(ATourFolder, APage);
  AResponseInfo.SetContentType(ContentTypeForPath(LFileName));
  PointAtFile(AResponseInfo, LFileName);
}

bool IsServableName(const String& ATourFolder, const String& ADocument, const String& AResolvedName) {
  return IsInsideFolder(ATourFolder, AResolvedName) && IsPlainFileName(ATourFolder, ADocument, AResolvedName);
}

}  // namespace

String ContentTypeForPath(const String& APath) {
  const String LPath = UpperCase(APath);
  for (const TContentTypeRow& LRow : ContentTypes) {
    if (LPath.find(LRow.Part) != String::npos) return LRow.ContentType;
  }
  for (const TContentTypeRow& LRow : ContentTypesByExtension) {
    if (LPath.ends_with(LRow.Part)) return LRow.ContentType;
  }
  return u"application/octet-stream";
}

void ServeTourRequest(const String& ATourFolder, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo) {
  if (ARequestInfo.Command() != u"GET") {
    AnswerWithPage(ATourFolder, AResponseInfo, 501, u"/501.htm");
    return;
  }
  if (ARequestInfo.Document() == u"/") {
    ARequestInfo.SetDocument(u"/index.html");
  }
  const String& LDocument = ARequestInfo.Document();
  const String LFileName = DocumentToFileName(ATourFolder, LDocument);
  // Resolved by name once, for the check and the opening alike: the system would take
  // "link/.." as the parent of the link's target, another file than the one opened.
  const String LResolvedName = ResolveFileName(LFileName);
  // Resolving drops a trailing "/", which names a folder.
  const bool LServable = !LDocument.ends_with(u'/') && IsServableName(ATourFolder, LDocument, LResolvedName);
  const String LContentType = ContentTypeForPath(LFileName);
  AResponseInfo.SetContentType(LContentType);
  AResponseInfo.SetResponseNo(200);
  // One opening tells a missing file or a folder (404) from one that cannot be read (the
  // opening's error), and measures the file for its Content-Length.
  std::unique_ptr<TFileStream> LStream = LServable ? TFileStream::OpenRegularFile(LResolvedName) : nullptr;
  if (LStream == nullptr) {
    AnswerWithPage(ATourFolder, AResponseInfo, 404, u"/404.htm");
    return;
  }
  AResponseInfo.SetContentStream(std::move(LStream));
  // WebAssembly is compiled as it streams in only under the bare type, without a parameter.
  if (LContentType != WebAssemblyType) {
    AResponseInfo.SetCharSet(u"utf-8");
  }
}
