// Request header blocks from strangers: reading the typed fields must never crash, hang or
// read out of bounds, and whatever it reads must satisfy the fields' own rules.
#include "io/IdGlobal.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHeaderList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
      LRequest.ContentRangeInstanceLength() < -1 || LRequest.Expires() < 0) {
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
