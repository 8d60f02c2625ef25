// SPDX-License-Identifier: Apache-2.0
#include "http/IdHTTPAuthentication.h"

#include "http/IdCoderMIME.h"

bool ParseBasicAuthorization(std::u16string_view AAuthType, std::u16string_view AAuthData, String& VUsername,
                             String& VPassword) {
  if (!SameText(AAuthType, u"Basic")) {
    return false;
  }
  // Credentials arrive as bytes; each byte becomes the character of the same code.
  const String LCredentials = TIdDecoderMIME::DecodeString(AAuthData);
  const auto LColon = LCredentials.find(u':');
  VUsername = LCredentials.substr(0, LColon);
  VPassword = LColon == String::npos ? String() : LCredentials.substr(LColon + 1);
  return true;
}
