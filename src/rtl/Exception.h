// SPDX-License-Identifier: Apache-2.0
#pragma once
#include "rtl/String.h"

#include <exception>
#include <string>

// The root of every exception the program raises itself.
class Exception : public std::exception {
public:
  explicit Exception(String AMessage);

  const String& Message() const { return FMessage; }
  void SetMessage(String AMessage);
  const char* what() const noexcept override { return FWhat.c_str(); }

private:
  String FMessage;
  std::string FWhat;
};

// A text that does not read as a number, or a format that does not fit its arguments.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A file that cannot be opened or read.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};
