// SPDX-License-Identifier: Apache-2.0
#pragma once
// The built-in "Authorization" scheme: Basic credentials.
#include "rtl/String.h"

#include <string_view>

// When AAuthType is "Basic" (any case): decodes AAuthData from Base64, one character per
// byte, and splits it at its first ":" into the user name and the password (no ":" gives
// the whole text as user name and an empty password); answers true. Answers false and
// leaves both outputs alone for any other scheme, which the server's own handler may take.
bool ParseBasicAuthorization(std::u16string_view AAuthType, std::u16string_view AAuthData, String& VUsername,
                             String& VPassword);
