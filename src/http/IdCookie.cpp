// SPDX-License-Identifier: Apache-2.0
#include "http/IdCookie.h"

#include "io/IdException.h"
#include "http/IdGlobalProtocols.h"
#include "rtl/StringList.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The text up to (not including) the first ACh, or all of it; VText loses that part
// and the ACh.
std::u16string_view CutAt(std::u16string_view& VText, char16_t ACh) {
  const auto LPos = VText.find(ACh);
  const std::u16string_view LHead = VText.substr(0, LPos);
  // Cutting "a=1; b=2" at ";" returns "a=1" and leaves " b=2". Without ACh the rest becomes empty,
  // which ends the callers' loops.
  VText = LPos == std::u16string_view::npos ? std::u16string_view() : VText.substr(LPos + 1);
  return LHead;
}

bool IsWhite(char16_t ACh) { return ACh <= u' '; }

std::u16string_view TrimRightView(std::u16string_view AText) {
  while (!AText.empty() && IsWhite(AText.back())) {
    AText.remove_suffix(1);
  }
  return AText;
}

std::u16string_view TrimView(std::u16string_view AText) { return TrimRightView(TrimLeftView(AText)); }

// Seconds as a whole number, truncated toward zero and held inside the 64-bit range.
std::int64_t TruncSeconds(double ASeconds) {
  constexpr double LLimit = 9.2e18;
  // Converting a double outside the 64-bit range is undefined, so such values are replaced by the
  // limit. The negated test also catches NaN, which compares false and ends up at the positive
  // limit.
  if (!(std::fabs(ASeconds) < LLimit)) {
    return ASeconds < 0 ? -static_cast<std::int64_t>(LLimit) : static_cast<std::int64_t>(LLimit);
  }
  return static_cast<std::int64_t>(ASeconds);
}

}  // namespace

// Both times come from one reading of the clock. Members are initialised in the order of their
// declaration, so FCreatedAt must stay declared before FLastAccessed.
TIdCookie::TIdCookie() : FCreatedAt(Now()), FLastAccessed(FCreatedAt) {}

std::int64_t TIdCookie::MaxAge() const {
  // Zero stands for no expiry time; the negative result makes ServerCookie leave out Max-Age.
  if (FExpires == 0) {
    return -1;
  }
  // The times count in days: an expiry half a day ahead gives 0.5 * 86400 = 43200.
  return TruncSeconds((FExpires - Now()) * SecsPerDay);
}

bool TIdCookie::IsExpired() const { return FExpires != 0 && FExpires < Now(); }

// Only the first name=value property of the text counts, so the scan stops there.
bool TIdCookie::ParseClientCookie(std::u16string_view ACookieText) {
  std::u16string_view LRest = TrimView(ACookieText);
  while (!LRest.empty()) {
    // Whichever comes first decides: "=" starts a value, while ";" ends a property that has a name
    // but no value.
    const auto LPos = LRest.find_first_of(u"=;");
    if (LPos == std::u16string_view::npos) {
      // A bare word: a property without "=", so both name and value stay empty.
      FName.clear();
      FValue.clear();
      return true;
    }
    const bool LHasValue = LRest[LPos] == u'=';
    const std::u16string_view LName = TrimRightView(LRest.substr(0, LPos));
    LRest = TrimLeftView(LRest.substr(LPos + 1));
    std::u16string_view LValue;
    if (LHasValue && !LRest.empty()) {
      if (LRest.front() == u'"') {
        LRest.remove_prefix(1);
        LValue = CutAt(LRest, u'"');
        // Drops what stands between the closing quote and the next ";", so a="x;y"z gives the
        // value x;y.
        CutAt(LRest, u';');
      } else {
        LValue = TrimView(CutAt(LRest, u';'));
      }
    }
    LRest = TrimLeftView(LRest);
    // A property without a name is skipped and the scan goes on: "=x; a=1" yields a with the value
    // 1.
    if (!LName.empty()) {
      FName = String(LName);
      FValue = String(LValue);
      return true;
    }
  }
  return false;
}

String TIdCookie::ServerCookie() const {
  String LResult = FName + u'=' + FValue;
  if (!FPath.empty()) {
    LResult += u"; Path=" + FPath;
  }
  if (!FDomain.empty()) {
    LResult += u"; Domain=" + FDomain;
  }
  if (FSecure) {
    LResult += u"; Secure";
  }
  if (FHttpOnly) {
    LResult += u"; HttpOnly";
  }
  const std::int64_t LMaxAge = MaxAge();
  // A cookie whose expiry is a second or more in the past gets no Max-Age; its Expires date alone
  // marks it as over.
  if (LMaxAge >= 0) {
    LResult += u"; Max-Age=" + IntToStr(LMaxAge);
  }
  if (FExpires != 0) {
    LResult += u"; Expires=" + LocalTimeToCookieDate(true, FExpires);
  }
  return LResult;
}

void TIdCookies::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) {
    throw EIdException(Format(u"List index out of bounds (%d)", {std::int64_t(AIndex)}));
  }
}

TIdCookie* TIdCookies::Cookie(int AIndex) const {
  CheckIndex(AIndex);
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

// The list owns the cookie. The returned pointer stays valid while the list grows, because the
// object lives on the heap, and ends with the cookie's deletion.
TIdCookie* TIdCookies::Add() { return FItems.emplace_back(std::make_unique<TIdCookie>()).get(); }

void TIdCookies::Delete(int AIndex) {
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
}

// Names match without regard to case. To find a further cookie of the same name, pass the last
// result plus one; a start past the end gives -1.
int TIdCookies::GetCookieIndex(std::u16string_view AName, int AFirstIndex) const {
  for (int I = std::max(AFirstIndex, 0); I < Count(); ++I) {
    if (SameText(FItems[static_cast<std::size_t>(I)]->Name(), AName)) {
      return I;
    }
  }
  return -1;
}

void TIdCookies::AddClientCookies(const TStrings& ACookies) {
  for (int I = 0; I < ACookies.Count(); ++I) {
    AddClientCookies(ACookies.Strings(I));
  }
}

void TIdCookies::AddClientCookies(std::u16string_view ACookie) {
  std::u16string_view LRest = TrimView(ACookie);
  while (!LRest.empty()) {
    // "a=1; b=2" is cut into "a=1" and " b=2"; ParseClientCookie trims the blank.
    const std::u16string_view LPiece = CutAt(LRest, u';');
    if (!LPiece.empty()) {
      AddClientCookie(LPiece);
    }
  }
}

TIdCookie* TIdCookies::AddClientCookie(std::u16string_view ACookie) {
  auto LCookie = std::make_unique<TIdCookie>();
  // Parsed before it joins the list, so a piece without a usable property, such as a blank one,
  // leaves the list unchanged.
  if (!LCookie->ParseClientCookie(ACookie)) {
    return nullptr;
  }
  return FItems.emplace_back(std::move(LCookie)).get();
}
