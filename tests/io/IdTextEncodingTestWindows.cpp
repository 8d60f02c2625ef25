// SPDX-License-Identifier: Apache-2.0
#include "io/IdTextEncoding.h"

#include "TextEncodingTestKit.h"

#include <gtest/gtest.h>

// Converts sample texts to the bytes of several Windows code pages and back through the same
// encoding, then checks that a character missing from its page is replaced.
TEST(IdTextEncodingWindows, CodePagesAreTheSystemsOwn) {
  struct TCase {
    int CodePage;
    String Text;
    TIdBytes Bytes;
  };
  // Each row must hold only characters its page has, since a replaced one would not survive the
  // way back. U+00E9 is E9 in page 1252 but 82 in 437.
  const TCase LCases[] = {
      {1252, u"\u00E9\u20AC\u201C", Bytes("\xE9\x80\x93")},
      {437, u"\u00E9\u2591\u03C0", Bytes("\x82\xB0\xE3")},
      {20127, u"plain", Bytes("plain")},
      {1251, u"\u0416\u0436", Bytes("\xC6\xE6")},
      {28591, u"\u00E9", Bytes("\xE9")},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.CodePage);
    const auto LEncoding = TextEncodingOfCodePage(LCase.CodePage);
    EXPECT_EQ(LEncoding->GetBytes(LCase.Text), LCase.Bytes);
    EXPECT_EQ(LEncoding->GetString(LCase.Bytes), LCase.Text);
  }
  // A character the page lacks becomes its own "?".
  EXPECT_EQ(TextEncodingOfCodePage(1251)->GetBytes(String(u"\U0001F600")), Bytes("?"));
}
