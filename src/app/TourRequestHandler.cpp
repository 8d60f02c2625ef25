#include "TourRequestHandler.h"

#include "FileUtils.h"
#include "IdHTTPHeaderInfo.h"
#include "Streams.h"

#include <memory>

namespace {

struct TContentTypeRow {
  const char16_t* Part;
  const char16_t* ContentType;
};

// Tried in this order: ".JPG" is not in ".JPEG", and ".HTML" must win over ".JS".
constexpr TContentTypeRow ContentTypes[] = {
    {u".GIF", u"image/gif"},      {u".JPG", u"image/jpg"},  {u".JPEG", u"image/jpeg"},
    {u".BMP", u"image/bmp"},      {u".PNG", u"image/png"},  {u".SVG", u"image/svg+xml"},
    {u".HTML", u"text/html"},     {u".HTM", u"text/html"},  {u".JS", u"text/javascript"},
    {u".XML", u"text/xml"},       {u".CSS", u"text/css"},
};

void PointAtFile(TIdHTTPResponseInfo& AResponseInfo, const String& AFileName) {
  auto LStream = std::make_unique<TFileStream>(AFileName, fmOpenRead | fmShareDenyNone);
  AResponseInfo.SetContentStream(LStream.release());
}

void AnswerWithPage(const String& ATourFolder, TIdHTTPResponseInfo& AResponseInfo, int AResponseNo,
                    const String& APage) {
  AResponseInfo.SetResponseNo(AResponseNo);
  const String LFileName = DocumentToFileName(ATourFolder, APage);
  AResponseInfo.SetContentType(ContentTypeForPath(LFileName));
  PointAtFile(AResponseInfo, LFileName);
}

}  // namespace

String DocumentToFileName(const String& ATourFolder, const String& ADocument) { return ATourFolder + ADocument; }

String ContentTypeForPath(const String& APath) {
  const String LPath = UpperCase(APath);
  for (const TContentTypeRow& LRow : ContentTypes) {
    if (LPath.find(LRow.Part) != String::npos) return LRow.ContentType;
  }
  return u"application/octet-stream";
}

bool IsInsideFolder(const String& AFolder, const String& APath) {
  const String LFolder = ExpandFileName(AFolder);
  const String LPath = ExpandFileName(APath);
  if (LPath.compare(0, LFolder.size(), LFolder) != 0) return false;
  return LPath.size() == LFolder.size() || LFolder.back() == u'/' || LPath[LFolder.size()] == u'/';
}

void ServeTourRequest(const String& ATourFolder, TIdHTTPRequestInfo& ARequestInfo,
                      TIdHTTPResponseInfo& AResponseInfo) {
  if (ARequestInfo.Command() != u"GET") {
    AnswerWithPage(ATourFolder, AResponseInfo, 501, u"/501.htm");
    return;
  }
  if (ARequestInfo.Document() == u"/") {
    ARequestInfo.SetDocument(u"/index.html");
  }
  const String LFileName = DocumentToFileName(ATourFolder, ARequestInfo.Document());
  // A NUL would cut the name short at the system call, naming another file.
  const bool LServable = LFileName.find(u'\0') == String::npos && IsInsideFolder(ATourFolder, LFileName) &&
                         FileExists(LFileName);
  if (!LServable) {
    AnswerWithPage(ATourFolder, AResponseInfo, 404, u"/404.htm");
    return;
  }
  AResponseInfo.SetContentType(ContentTypeForPath(LFileName));
  AResponseInfo.SetResponseNo(200);
  PointAtFile(AResponseInfo, LFileName);
  AResponseInfo.SetCharSet(u"utf-8");
}
