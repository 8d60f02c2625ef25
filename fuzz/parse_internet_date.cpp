// SPDX-License-Identifier: Apache-2.0
// Date header values from strangers: reading must never crash or fail to end, and every
// date it accepts must lie in the calendar and survive being written and read again.
#include "http/IdGlobalProtocols.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// Bytes as Latin-1 characters, so the accented month names are reachable.
String Latin1(const std::uint8_t* AData, std::size_t ASize) {
  String LText(ASize, u'\0');
  for (std::size_t I = 0; I < ASize; ++I) LText[I] = AData[I];
  return LText;
}

TDateTime WholeSeconds(TDateTime AValue) {
  int LHour, LMin, LSec, LMSec;
  DecodeTime(AValue, LHour, LMin, LSec, LMSec);
  return ComposeDateTime(AValue, EncodeTime(LHour, LMin, LSec, 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with daylight saving, so both conversions take their real paths.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const String LText = Latin1(AData, ASize);
  String LRest = LText;
  TDateTime LDate = -1;
  if (ParseInternetDate(LRest, LDate)) {
    int LYear, LMonth, LDay;
    DecodeDate(LDate, LYear, LMonth, LDay);
    if (LYear < 1 || LYear > 9999) std::abort();
    // The wire form carries whole seconds; reading it back must give the same moment.
    String LWritten = HttpDateText(LDate);
    TDateTime LReread = 0;
    if (!ParseInternetDate(LWritten, LReread) || LReread != WholeSeconds(LDate) || LWritten != u"GMT") {
      std::abort();
    }
  } else if (LDate != 0) {
    std::abort();
  }
  // Two digits of hours and two of minutes, read as they stand: at most 99 hours 99 minutes.
  constexpr TDateTime LMaxOffset = (99 * 60 + 99) / 1440.0;
  const TDateTime LOffset = ZoneOffset(LText);
  if (LOffset < -LMaxOffset || LOffset > LMaxOffset) std::abort();
  const TDateTime LLocal = HttpDateToLocalTime(LText);
  if (LLocal != 0) LocalTimeToHttpDate(LLocal);
  return 0;
}
