// SPDX-License-Identifier: Apache-2.0
// Basic credentials from strangers: decoding never refuses input, so it must take any
// text, and the result length follows from the input length alone.
#include "http/IdCoderMIME.h"
#include "http/IdHTTPAuthentication.h"
#include "rtl/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const String LText = Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  const TIdBytes LBytes = TIdDecoderMIME::DecodeBytes(LText);
  const std::size_t LGroups = LText.size() / 4;
  if (LBytes.size() > LGroups * 3 || LBytes.size() + 2 < LGroups * 3) {
    std::abort();
  }
  String LUsername;
  String LPassword;
  if (!ParseBasicAuthorization(u"Basic", LText, LUsername, LPassword)) {
    std::abort();
  }
  if (LUsername.size() + LPassword.size() + (LPassword.empty() ? 0 : 1) > LBytes.size()) {
    std::abort();
  }
  return 0;
}
