// SPDX-License-Identifier: Apache-2.0
// Request header blocks from strangers: reading the typed fields must never crash, hang or
// read out of bounds, and whatever it reads must satisfy the fields' own rules.
#include "io/IdGlobal.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHeaderList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool InCalendar(TDateTime AValue) {
  int LYear, LMonth, LDay;
  DecodeDate(AValue, LYear, LMonth, LDay);
  return LYear >= 1 && LYear <= 9999;
}

// A date read from a header is unset or lies in years 1 to 9999, negative before 1899-12-30.
bool IsReadDate(TDateTime AValue) { return AValue == 0 || InCalendar(AValue); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  // Each byte one character, as the 8-bit encoding reads it: every code below 256 reachable.
  const String LBlock = BytesToText(TIdBytes(AData, AData + ASize), TextEncodingOfKind(ek8Bit));
  TIdHTTPRequestInfo LRequest(nullptr);
  LRequest.RawHeaders()->SetText(LBlock);
  LRequest.FieldsFromHeaders();

  if (LRequest.ContentLength() < -1 || LRequest.HasContentLength() != (LRequest.ContentLength() >= 0)) {
    std::abort();
  }
  if (LRequest.ContentRangeStart() < -1 || LRequest.ContentRangeEnd() < -1 ||
      LRequest.ContentRangeInstanceLength() < -1) {
    std::abort();
  }
  // Expires is a date read from the header or, from a number of seconds, later than now.
  if (!IsReadDate(LRequest.Date()) || !IsReadDate(LRequest.LastModified()) ||
      (LRequest.Expires() < 0 && !InCalendar(LRequest.Expires()))) {
    std::abort();
  }
  if (LRequest.Ranges()->Units().empty()) {
    std::abort();
  }
  // The fields written back as header lines: dates, ranges and parameters formatted again.
  LRequest.HeadersFromFields();
  LRequest.Clear();
  if (LRequest.RawHeaders()->Count() != 0 || LRequest.HasContentLength()) {
    std::abort();
  }
  return 0;
}
