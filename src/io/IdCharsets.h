// SPDX-License-Identifier: Apache-2.0
#pragma once
// Character-set names (as registered with IANA, with their aliases) and their code pages.
#include "io/IdTextEncoding.h"
#include "rtl/String.h"

#include <memory>

// The code page of a character-set name, case ignored; 0 when the name is unknown or has no
// code page.
int CodePageOfCharset(const String& ACharset);

// The encoding a character set names: an empty or unknown name, one without a code page, or
// one whose code page the system cannot convert gives the 8-bit encoding.
std::shared_ptr<IIdTextEncoding> EncodingForCharset(const String& ACharset);
