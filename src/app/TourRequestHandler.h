// SPDX-License-Identifier: Apache-2.0
#pragma once
// The program's answer to the browser: each request is pointed at a file of the tour folder.
// No window code here, so tests and the benchmark host run exactly what the window runs.
#include "rtl/String.h"

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// The first row whose text occurs anywhere in the upper-cased path; else by extension for
// module scripts (.mjs) and WebAssembly (.wasm); else "application/octet-stream".
String ContentTypeForPath(const String& APath);

// GET answers the file (or "/index.html" for "/") with status 200 and charset utf-8, but
// WebAssembly with its bare type; a missing file, a folder, or a path leaving the tour
// folder answers "404.htm" with 404; any other method answers "501.htm" with 501. A page
// that cannot be opened raises EFOpenError.
void ServeTourRequest(const String& ATourFolder, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);

// The system's side of the mapping, one file per platform (TourRequestHandlerPosix.cpp,
// TourRequestHandlerWindows.cpp).

// The system's path separator.
extern const char16_t PathDelim;

// The tour folder followed by the document, its "/" written as the system's separator.
String DocumentToFileName(const String& ATourFolder, const String& ADocument);

// The absolute form of the file name with its "." and ".." components resolved by name (links
// are not followed); the containment check and the opening both take this one name, since the
// system would take "link/.." as the parent of the link's target.
String ResolveFileName(const String& AFileName);

// True when the path, resolved as above, is the folder itself or lies below it; whole
// components are compared, so /tours/demo2 is not inside /tours/demo (C:\tour2 not inside
// C:\tour, letters in either case, on Windows).
bool IsInsideFolder(const String& AFolder, const String& APath);

// False when the document, resolved inside the tour folder as AResolvedName, could reach
// another file than the one it spells: a NUL, which cuts the name short at the system call;
// on Windows also a name the system reads as another (trailing dots or spaces, a colon of a
// drive or a stream, a device name, a short 8.3 name).
bool IsPlainFileName(const String& ATourFolder, const String& ADocument, const String& AResolvedName);
