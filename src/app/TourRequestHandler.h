#pragma once
// The program's answer to the browser: each request is pointed at a file of the tour folder.
// No window code here, so tests and the benchmark host run exactly what the window runs.
#include "rtl/String.h"

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// The tour folder followed by the document; "/" is already this system's separator.
String DocumentToFileName(const String& ATourFolder, const String& ADocument);

// The first row whose text occurs anywhere in the upper-cased path; else by extension for
// module scripts (.mjs) and WebAssembly (.wasm); else "application/octet-stream".
String ContentTypeForPath(const String& APath);

// True when the path, its "." and ".." components resolved by name, is the folder itself or
// lies below it; whole components are compared, so /tours/demo2 is not inside /tours/demo.
bool IsInsideFolder(const String& AFolder, const String& APath);

// GET answers the file (or "/index.html" for "/") with status 200 and charset utf-8, but
// WebAssembly with its bare type; a missing file, a folder, or a path leaving the tour
// folder answers "404.htm" with 404; any other method answers "501.htm" with 501. A page
// that cannot be opened raises EFOpenError.
void ServeTourRequest(const String& ATourFolder, TIdHTTPRequestInfo& ARequestInfo,
                      TIdHTTPResponseInfo& AResponseInfo);
