// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tables of cases on texts: each case runs through the function under test, and a failure
// names the case's texts. For the test programs that link the library's rtl layer.
#include "rtl/String.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace support {

// A text and what the function under test should make of it.
struct TTextCase {
  String In;
  String Out;
};

template <class TFunction>
void ExpectEachText(std::initializer_list<TTextCase> ACases, TFunction AFunction) {
  for (const TTextCase& LCase : ACases) {
    EXPECT_EQ(StringToUtf8(AFunction(LCase.In)), StringToUtf8(LCase.Out)) << StringToUtf8(LCase.In);
  }
}

// Two texts and whether the test on them should hold.
struct TTextPairCase {
  std::u16string_view A;
  std::u16string_view B;
  bool Expected;
};

template <class TPredicate>
void ExpectEachPair(std::initializer_list<TTextPairCase> ACases, TPredicate APredicate) {
  for (const TTextPairCase& LCase : ACases) {
    EXPECT_EQ(APredicate(LCase.A, LCase.B), LCase.Expected) << StringToUtf8(LCase.A) << " / " << StringToUtf8(LCase.B);
  }
}

}  // namespace support
