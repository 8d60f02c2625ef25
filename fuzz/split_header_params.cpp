// SPDX-License-Identifier: Apache-2.0
// Header parameters from strangers: splitting must never crash or fail to end, every
// parameter it keeps has a name and a value, and rewriting one reads back the same.
#include "http/IdGlobalProtocols.h"
#include "rtl/StringList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const auto LQuoteType = static_cast<TIdHeaderQuotingType>(AData[0] % 4);
  String LHeader(ASize - 1, u'\0');
  for (std::size_t I = 1; I < ASize; ++I) LHeader[I - 1] = AData[I];

  TStringList LParams;
  SplitHeaderParams(LHeader, LParams, LQuoteType);
  std::size_t LEquals = 0;
  for (const char16_t C : LHeader) LEquals += C == u'=';
  if (static_cast<std::size_t>(LParams.Count()) > LEquals) std::abort();

  for (int I = 0; I < LParams.Count(); ++I) {
    const String LName = LParams.Names(I);
    const String LValue = LParams.ValueFromIndex(I);
    if (LName.empty() || LValue.empty()) std::abort();
    String LOld;
    const String LRewritten = ReplaceHeaderParam(LHeader, LName, LValue, LOld, LQuoteType);
    // Under QuotePlain ';' is an ordinary character, so only the typed rules round-trip.
    if (LQuoteType == QuotePlain || LRewritten.empty()) continue;
    const String LExpected = Trim(LValue);
    if (!LExpected.empty() && HeaderParamValue(LRewritten, LName, LQuoteType) != LExpected) std::abort();
  }
  String LOld;
  RemoveHeaderParam(LHeader, u"charset", LOld, LQuoteType);
  HeaderMediaSubType(LHeader);
  return 0;
}
