// SPDX-License-Identifier: Apache-2.0
#include "http/IdURI.h"

#include "io/IdGlobal.h"

namespace {

// The escape's digits with blanks and control characters around them removed, read as a
// hexadecimal number; false when nothing or anything else is left.
bool ReadHexEscape(std::u16string_view ADigits, unsigned& VValue) {
  const String LDigits = Trim(ADigits);
  if (LDigits.empty()) {
    return false;
  }
  unsigned LValue = 0;
  for (const char16_t LChar : LDigits) {
    const int LDigit = HexDigitToInt(LChar);
    if (LDigit < 0) {
      return false;
    }
    LValue = LValue * 16 + static_cast<unsigned>(LDigit);  // at most four digits: no overflow
  }
  VValue = LValue;
  return true;
}

// Cuts the query off at the first "?".
void CutParams(String& VRest, String& VParams) {
  const auto LPos = VRest.find(u'?');
  if (LPos != String::npos) {
    VParams = VRest.substr(LPos + 1);
    VRest.resize(LPos);
  }
}

}  // namespace

// An empty text leaves the parts at their defaults, which is the state SetURI would reach for it
// anyway.
TIdURI::TIdURI(const String& AURI) {
  if (!AURI.empty()) {
    SetURI(AURI);
  }
}

void TIdURI::NormalizePath(String& VPath) {
  std::size_t LStart = 0;
  const auto LColon = VPath.find(u':');
  if (LColon != String::npos) {
    const auto IsSlash = [&](std::size_t AIndex) {
      return AIndex < VPath.size() && (VPath[AIndex] == u'/' || VPath[AIndex] == u'\\');
    };
    LStart = IsSlash(LColon + 1) && IsSlash(LColon + 2) ? LColon + 3 : LColon + 1;
  }
  for (std::size_t I = LStart; I < VPath.size(); ++I) {
    if (VPath[I] == u'?' || VPath[I] == u'#') {
      break;
    }
    if (VPath[I] == u'\\') {
      VPath[I] = u'/';
    }
  }
}

void TIdURI::SetURI(const String& AValue) {
  FURI = AValue;
  NormalizePath(FURI);
  // The parts must be emptied first: the branches below assign just what they find, so a host or
  // port of the former text would otherwise survive.
  FProtocol.clear();
  FUsername.clear();
  FPassword.clear();
  FHost.clear();
  FPort.clear();
  FPath.clear();
  FDocument.clear();
  FParams.clear();
  FBookmark.clear();
  FIPVersion = Id_IPv4;

  String LRest = FURI;
  const auto LScheme = LRest.find(u"://");
  if (LScheme != String::npos) {
    FProtocol = LRest.substr(0, LScheme);
    LRest.erase(0, LScheme + 3);
    CutParams(LRest, FParams);

    String LAuthority = FetchToken(LRest, u"/");
    // The last "@" ends the user information, so a password may contain one: "u:p@q@h" gives "u",
    // "p@q" and the host "h".
    const auto LAt = LAuthority.rfind(u'@');
    if (LAt != String::npos) {
      String LUserInfo = LAuthority.substr(0, LAt);
      LAuthority.erase(0, LAt + 1);
      FUsername = FetchToken(LUserInfo, u":");
      // What is left behind the ":" is the password; without a user name it is dropped.
      FPassword = FUsername.empty() ? String() : LUserInfo;
    }

    // Brackets are looked for first because the colons inside an IPv6 address would otherwise be
    // read as the start of the port. For "[::1]:8080" the brackets are at 0 and 4, giving the host
    // "::1" and the port "8080".
    const auto LOpen = LAuthority.find(u'[');
    const auto LClose = LOpen == String::npos ? String::npos : LAuthority.find(u']', LOpen + 1);
    if (LClose != String::npos) {
      FHost = LAuthority.substr(LOpen + 1, LClose - LOpen - 1);
      const auto LPortColon = LAuthority.find(u':', LClose + 1);
      if (LPortColon != String::npos) {
        FPort = LAuthority.substr(LPortColon + 1);
      }
      FIPVersion = Id_IPv6;
    } else {
      FHost = FetchToken(LAuthority, u":");
      FPort = LAuthority;
    }

    // The "/" behind the authority went with the token, so it is put back in front: "a/b/c.html"
    // gives the path "/a/b/" and leaves "c.html" for the document.
    const auto LLastSlash = LRest.rfind(u'/');
    if (LLastSlash != String::npos) {
      FPath = u"/" + LRest.substr(0, LLastSlash + 1);
      LRest.erase(0, LLastSlash + 1);
    } else {
      FPath = u"/";
    }
  } else {
    // Without a scheme there is no authority to read, and the path is kept as written: "a/b" gives
    // "a/", and a name without a slash leaves the path empty.
    CutParams(LRest, FParams);
    const auto LLastSlash = LRest.rfind(u'/');
    if (LLastSlash != String::npos) {
      FPath = LRest.substr(0, LLastSlash + 1);
      LRest.erase(0, LLastSlash + 1);
    }
  }

  FDocument = FetchToken(LRest, u"#");
  FBookmark = LRest;
}

String TIdURI::URLDecode(std::u16string_view ASrc, const std::shared_ptr<IIdTextEncoding>& AByteEncoding) {
  const auto LEncoding = PickTextEncoding(AByteEncoding, nullptr, ekUTF8);
  // All bytes are gathered before decoding, because one character may span several escapes:
  // "%C3%A9" becomes the two bytes of a single UTF-8 letter.
  TIdBytes LBytes;
  LBytes.reserve(ASrc.size());
  std::size_t I = 0;
  while (I < ASrc.size()) {
    const char16_t LChar = ASrc[I];
    if (LChar != u'%') {
      LBytes.push_back(static_cast<std::uint8_t>(LChar & 0xFF));
      ++I;
      continue;
    }
    unsigned LValue;
    if (I + 1 < ASrc.size() && (ASrc[I + 1] == u'u' || ASrc[I + 1] == u'U')) {
      // The view's substr stops at the end of the text, so a cut-off escape yields fewer digits.
      // The position moves on by the full width even then, which may pass the end and just
      // finishes the loop.
      const auto LDigits = ASrc.substr(I + 2, 4);
      I += 6;
      if (ReadHexEscape(LDigits, LValue)) {
        const TIdBytes LUnit = TextToBytes(static_cast<char16_t>(LValue), LEncoding);
        LBytes.insert(LBytes.end(), LUnit.begin(), LUnit.end());
      }
    } else {
      const auto LDigits = ASrc.substr(I + 1, 2);
      I += 3;
      // A failed escape is skipped whole: "%zz1" leaves "1", and a lone "%" at the end leaves
      // nothing.
      if (ReadHexEscape(LDigits, LValue)) {
        LBytes.push_back(static_cast<std::uint8_t>(LValue));
      }
    }
  }
  return BytesToText(LBytes, LEncoding);
}
