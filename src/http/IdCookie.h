// SPDX-License-Identifier: Apache-2.0
#pragma once
// Cookies: the pieces of a request's "Cookie" headers, and the cookies a response sets.
#include "rtl/DateTime.h"
#include "rtl/String.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TStrings;

class TIdCookie {
public:
  // CreatedAt and LastAccessed start at the current time.
  TIdCookie();

  const String& Name() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  // Without surrounding quotes.
  const String& Value() const { return FValue; }
  void SetValue(const String& AValue) { FValue = AValue; }
  const String& Domain() const { return FDomain; }
  void SetDomain(const String& AValue) { FDomain = AValue; }
  const String& Path() const { return FPath; }
  void SetPath(const String& AValue) { FPath = AValue; }
  // Local time; 0 for a cookie that lasts as long as the browser session.
  TDateTime Expires() const { return FExpires; }
  void SetExpires(TDateTime AValue) { FExpires = AValue; }
  bool Secure() const { return FSecure; }
  void SetSecure(bool AValue) { FSecure = AValue; }
  bool HttpOnly() const { return FHttpOnly; }
  void SetHttpOnly(bool AValue) { FHttpOnly = AValue; }
  TDateTime CreatedAt() const { return FCreatedAt; }
  void SetCreatedAt(TDateTime AValue) { FCreatedAt = AValue; }
  TDateTime LastAccessed() const { return FLastAccessed; }
  void SetLastAccessed(TDateTime AValue) { FLastAccessed = AValue; }
  // Kept for the client side of cookie handling; the server never reads them.
  bool HostOnly() const { return FHostOnly; }
  void SetHostOnly(bool AValue) { FHostOnly = AValue; }
  bool Persistent() const { return FPersistent; }
  void SetPersistent(bool AValue) { FPersistent = AValue; }

  // -1 without Expires; otherwise the whole seconds from now until Expires, negative
  // once it has passed.
  std::int64_t MaxAge() const;
  bool IsExpired() const;

  // Reads one piece of a "Cookie" header ("name=value", the value maybe quoted) into
  // Name and Value. False when the piece holds nothing with a name; a piece without
  // "=" gives a cookie with an empty name and value.
  bool ParseClientCookie(std::u16string_view ACookieText);
  // The value of a "Set-Cookie" header line for this cookie.
  String ServerCookie() const;

private:
  String FName;
  String FValue;
  String FDomain;
  String FPath;
  TDateTime FExpires = 0;
  bool FSecure = false;
  bool FHttpOnly = false;
  TDateTime FCreatedAt = 0;
  TDateTime FLastAccessed = 0;
  bool FHostOnly = false;
  bool FPersistent = false;
};

// The cookies of one request or one response, in the order they were added.
class TIdCookies {
public:
  TIdCookies() = default;
  TIdCookies(const TIdCookies&) = delete;
  TIdCookies& operator=(const TIdCookies&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EIdException "List index out of bounds (%d)" for a bad index.
  TIdCookie* Cookie(int AIndex) const;

  // A new empty cookie at the end.
  TIdCookie* Add();
  // Removes and frees the cookie at that index.
  void Delete(int AIndex);
  void Clear() { FItems.clear(); }
  // The first cookie at or after AFirstIndex whose name equals AName ignoring case; -1
  // when none.
  int GetCookieIndex(std::u16string_view AName, int AFirstIndex = 0) const;

  // Every value of the request's "Cookie" header lines, in order.
  void AddClientCookies(const TStrings& ACookies);
  // One "Cookie" header value: every non-empty piece between ";" becomes a cookie;
  // pieces that do not parse are dropped.
  void AddClientCookies(std::u16string_view ACookie);
  // The new cookie, or nullptr when the piece did not parse (nothing is added then).
  TIdCookie* AddClientCookie(std::u16string_view ACookie);

private:
  void CheckIndex(int AIndex) const;

  std::vector<std::unique_ptr<TIdCookie>> FItems;
};
