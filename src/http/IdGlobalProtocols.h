// SPDX-License-Identifier: Apache-2.0
#pragma once
// HTTP dates (GMT on the wire, local date-times in the records) and the routines that
// read and write the main item and the parameters of a header value.
#include "io/IdException.h"
#include "rtl/DateTime.h"
#include "rtl/String.h"

#include <string_view>
#include <utility>

class TStrings;

// How parameter values of a header are quoted; each member has its own special characters.
enum TIdHeaderQuotingType { QuotePlain, QuoteRFC822, QuoteMIME, QuoteHTTP };

// ---- Dates ----

class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
  EIdFailedToRetreiveTimeZoneInfo();
  explicit EIdFailedToRetreiveTimeZoneInfo(String AMessage) : EIdException(std::move(AMessage)) {}
};

// The local zone's current offset from GMT as a span of days, positive east of Greenwich.
// Raises EIdFailedToRetreiveTimeZoneInfo when the system cannot tell.
TDateTime LocalTimeZoneOffset();

// "Sun, 06 Nov 1994 08:49:37 GMT" for the date-time as it is (no zone conversion).
String HttpDateText(TDateTime ADateTime);

// The local date-time in GMT, in the form of HttpDateText. The zone offset is the one in
// force at that local moment, so a date in the other season is not an hour off. Raises
// EIdFailedToRetreiveTimeZoneInfo when the system cannot tell the offset.
String LocalTimeToHttpDate(TDateTime ADateTime);

// The cookie form "Sun, 06-Nov-1994 08:49:37 GMT" (blanks instead of the hyphens when
// AUseHyphens is false) of the local date-time in GMT; raises like LocalTimeToHttpDate.
String LocalTimeToCookieDate(bool AUseHyphens, TDateTime ADateTime);
// The flag comes first; swapped arguments would convert silently, so they do not compile.
String LocalTimeToCookieDate(TDateTime ADateTime, bool AUseHyphens) = delete;

// Reads an HTTP date with its zone and answers the local date-time, or 0 when the text is
// empty or not a date. Never raises.
TDateTime HttpDateToLocalTime(const String& AValue);

// Reads the date and time at the front of the text (the three classic HTTP forms, ISO 8601,
// two-digit years, month names of several languages) and leaves the rest, normally the
// zone, in VValue. False, with VDateTime 0, when the text does not read as a date.
bool ParseInternetDate(String& VValue, TDateTime& VDateTime);

// The offset from GMT that a zone text ("+0300", "-03:00", "EST", "Z") stands for, as a span
// of days; 0 for anything unreadable.
TDateTime ZoneOffset(const String& AValue);

// ---- Header values ----

// The text before the first ';' (all of it when there is none), trimmed.
String HeaderMainItem(std::u16string_view AHeader);

// Appends one "name=value" line per parameter (the items after the main item), in order.
// Parameters with an empty name or value are dropped; an unterminated quote ends the value.
void SplitHeaderParams(std::u16string_view AHeader, TStrings& AParams, TIdHeaderQuotingType AQuoteType);

// The value of the first parameter of that name (case ignored); empty when none.
String HeaderParamValue(std::u16string_view AHeader, std::u16string_view AParamName, TIdHeaderQuotingType AQuoteType);

// Sets, replaces (in place) or, with an empty value, removes one parameter and rewrites all
// parameters as "; name=value". Empty when the header's main item is empty.
String ReplaceHeaderParam(std::u16string_view AHeader, std::u16string_view AParamName, std::u16string_view AParamValue,
                          TIdHeaderQuotingType AQuoteType);
// The same, also answering the parameter's old value (empty when it was absent).
String ReplaceHeaderParam(std::u16string_view AHeader, std::u16string_view AParamName, std::u16string_view AParamValue,
                          String& VOldValue, TIdHeaderQuotingType AQuoteType);
// ReplaceHeaderParam with an empty value.
String RemoveHeaderParam(std::u16string_view AHeader, std::u16string_view AParamName, String& VOldValue,
                         TIdHeaderQuotingType AQuoteType);

// The text escaped and, when it holds a separator of the quoting type, put in double quotes.
String QuoteHeaderValue(std::u16string_view AText, TIdHeaderQuotingType AQuoteType);

// Without '/' in the pattern: the media type starts with the pattern and '/'; with one: the
// two are the same. Case ignored.
bool MediaTypeIs(std::u16string_view AMediaType, std::u16string_view APattern);
// MediaTypeIs of the header's main item.
bool HeaderHasMediaType(std::u16string_view AHeader, std::u16string_view APattern);
// The main item's text after its first '/'; empty when it has none.
String HeaderMediaSubType(std::u16string_view AHeader);

// 1-based position of the first character of AText from AStartPos (over ALength
// characters, or to the end when ALength is -1) that is (not) in ASet; 0 when none.
// An empty set gives 0, and AStartPos for FindFirstCharNotOf.
int FindFirstCharOf(std::u16string_view ASet, std::u16string_view AText, int ALength = -1, int AStartPos = 1);
int FindFirstCharNotOf(std::u16string_view ASet, std::u16string_view AText, int ALength = -1, int AStartPos = 1);

// Breaks ALine after the last break character before column AMaxCol (never inside double
// quotes) by inserting ABreakText; an ABreakText already in the line counts as a break.
String WrapHeaderText(std::u16string_view ALine, std::u16string_view ABreakText, std::u16string_view ABreakChars,
                      int AMaxCol);
