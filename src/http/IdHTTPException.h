// SPDX-License-Identifier: Apache-2.0
#pragma once
// The request cycle's, response's and session list's failures.
#include "io/IdException.h"

#include <utility>

// Puts the server's failures under one base, so a handler for EIdHTTPServerError also catches the
// four kinds below; a handler for a single kind must stand before it, or the base handler takes
// the exception first.
class EIdHTTPServerError : public EIdException {
public:
  explicit EIdHTTPServerError(String AMessage) : EIdException(std::move(AMessage)) {}
};

class EIdHTTPErrorParsingCommand : public EIdHTTPServerError {
public:
  EIdHTTPErrorParsingCommand();
  // The caller's text replaces the stock message entirely; explicit keeps a plain String from
  // converting silently into an exception.
  explicit EIdHTTPErrorParsingCommand(String AMessage) : EIdHTTPServerError(std::move(AMessage)) {}
};

class EIdHTTPUnsupportedAuthorisationScheme : public EIdHTTPServerError {
public:
  EIdHTTPUnsupportedAuthorisationScheme();
  explicit EIdHTTPUnsupportedAuthorisationScheme(String AMessage) : EIdHTTPServerError(std::move(AMessage)) {}
};

class EIdHTTPHeaderAlreadyWritten : public EIdHTTPServerError {
public:
  EIdHTTPHeaderAlreadyWritten();
  explicit EIdHTTPHeaderAlreadyWritten(String AMessage) : EIdHTTPServerError(std::move(AMessage)) {}
};

class EIdHTTPCannotSwitchSessionStateWhenActive : public EIdHTTPServerError {
public:
  EIdHTTPCannotSwitchSessionStateWhenActive();
  explicit EIdHTTPCannotSwitchSessionStateWhenActive(String AMessage) : EIdHTTPServerError(std::move(AMessage)) {}
};
