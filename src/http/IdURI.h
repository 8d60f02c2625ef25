// SPDX-License-Identifier: Apache-2.0
#pragma once
// A request target or address split into its parts, and percent-decoding.
#include "io/IdStack.h"
#include "io/IdTextEncoding.h"
#include "rtl/String.h"

#include <memory>
#include <string_view>

class TIdURI {
public:
  explicit TIdURI(const String& AURI = String());

  // The text last set, with backslashes turned into slashes; setting splits it anew.
  const String& URI() const { return FURI; }
  void SetURI(const String& AValue);

  const String& Protocol() const { return FProtocol; }
  const String& Username() const { return FUsername; }
  const String& Password() const { return FPassword; }
  // For a bracketed IPv6 address, the text between the brackets.
  const String& Host() const { return FHost; }
  // The text after the host's ":", not converted to a number.
  const String& Port() const { return FPort; }
  // The directory part; ends with "/" unless empty.
  const String& Path() const { return FPath; }
  // The last segment.
  const String& Document() const { return FDocument; }
  // The text after the first "?".
  const String& Params() const { return FParams; }
  // The text after the first "#" of the document part.
  const String& Bookmark() const { return FBookmark; }
  TIdIPVersion IPVersion() const { return FIPVersion; }

  // Turns backslashes into slashes in the path part of VPath: after the scheme's
  // "://" (or ":") and before the first "?" or "#".
  static void NormalizePath(String& VPath);

  // Percent-decodes ASrc: "%XX" is one byte, "%uXXXX" one UTF-16 code unit; the bytes
  // become text in AByteEncoding (UTF-8 when none is given). A "+" stays a "+". Bad
  // escapes are dropped; never raises.
  static String URLDecode(std::u16string_view ASrc, const std::shared_ptr<IIdTextEncoding>& AByteEncoding = nullptr);

private:
  String FURI;
  String FProtocol;
  String FUsername;
  String FPassword;
  String FHost;
  String FPort;
  String FPath;
  String FDocument;
  String FParams;
  String FBookmark;
  TIdIPVersion FIPVersion = Id_IPv4;
};
