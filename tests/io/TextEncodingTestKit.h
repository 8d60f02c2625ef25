// SPDX-License-Identifier: Apache-2.0
#pragma once
// Helpers shared by the text-encoding tests of every platform.
#include "io/IdTextEncoding.h"

#include <memory>
#include <string_view>

inline TIdBytes Bytes(std::string_view AText) { return TIdBytes(AText.begin(), AText.end()); }

inline std::shared_ptr<IIdTextEncoding> Utf7() { return TextEncodingOfKind(ekUTF7); }
inline std::shared_ptr<IIdTextEncoding> Utf8() { return TextEncodingOfKind(ekUTF8); }
