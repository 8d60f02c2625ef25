// SPDX-License-Identifier: Apache-2.0
#include "rtl/StringList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the lines into a vector, so a whole list can be compared at once.
std::vector<String> Lines(const TStringList& AList) { return {AList.begin(), AList.end()}; }

}  // namespace

TEST(StringListTest, NamesAndValuesSplitAtTheFirstSeparator) {
  TStringList L;
  L.SetText(u"a=1\r\nB=2=3\r\nnoval\r\n=x\r\nc=\r\n");
  struct Case {
    int Index;
    String Name, Value;
  };
  const Case LCases[] = {{0, u"a", u"1"}, {1, u"B", u"2=3"}, {2, u"", u""}, {3, u"", u"x"}, {4, u"c", u""}};
  for (const Case& C : LCases) {
    EXPECT_EQ(L.Names(C.Index), C.Name) << C.Index;
    EXPECT_EQ(L.ValueFromIndex(C.Index), C.Value) << C.Index;
  }
  EXPECT_EQ(L.IndexOfName(u"b"), 1);  // case ignored
  EXPECT_EQ(L.Values(u"b"), u"2=3");
  EXPECT_EQ(L.IndexOfName(u"noval"), -1);  // a line without a separator has no name
  // Finds "=x", whose name is empty but present.
  EXPECT_EQ(L.IndexOfName(u""), 3);
  EXPECT_EQ(L.Values(u"zz"), u"");
}

TEST(StringListTest, SetValuesReplacesInPlaceAppendsAndDeletes) {
  TStringList L;
  L.SetText(u"a=1\nb=2\nA=3");
  // The first line whose name matches is replaced where it stands, and takes the spelling passed
  // in.
  L.SetValues(u"B", u"20");
  EXPECT_EQ(Lines(L), (std::vector<String>{u"a=1", u"B=20", u"A=3"}));
  L.SetValues(u"c", u"4");
  EXPECT_EQ(Lines(L), (std::vector<String>{u"a=1", u"B=20", u"A=3", u"c=4"}));
  L.SetValues(u"A", u"");  // deletes only the first line of that name
  EXPECT_EQ(Lines(L), (std::vector<String>{u"B=20", u"A=3", u"c=4"}));
  // An empty value for an unknown name neither adds nor deletes.
  L.SetValues(u"none", u"");
  EXPECT_EQ(L.Count(), 3);
}

TEST(StringListTest, OtherSeparatorAndCaseRule) {
  TStringList L;
  L.SetNameValueSeparator(u':');
  L.Add(u"Host: x");
  L.Add(u"host");
  EXPECT_EQ(L.IndexOfName(u"HOST"), 0);
  // The space after the separator belongs to the value.
  EXPECT_EQ(L.Values(u"host"), u" x");
  // IndexOf compares whole lines, so "Host: x" at 0 does not match.
  EXPECT_EQ(L.IndexOf(u"HOST"), 1);
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf(u"HOST"), -1);
  EXPECT_EQ(L.IndexOfName(u"HOST"), -1);
  EXPECT_EQ(L.IndexOf(u"host"), 1);
}

TEST(StringListTest, TextSplitsAtAnyLineEndAndJoinsWithCrLf) {
  struct Case {
    String Text;
    std::vector<String> Lines;
  };
  // CR LF counts as one line end, but LF CR as two. An end at the close of the text opens no
  // further line, so "\r\n" is one empty line and "" is none.
  const Case LCases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc\r\n", {u"a", u"b", u"c"}},
      {u"\r\n", {u""}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"a\n\r", {u"a", u""}},
  };
  TStringList L;
  for (const Case& C : LCases) {
    L.SetText(C.Text);
    EXPECT_EQ(Lines(L), C.Lines);
  }
  L.SetText(u"x\ny\n");
  // Each line gets CR LF, the last one too, whatever ends the text came with.
  EXPECT_EQ(L.Text(), u"x\r\ny\r\n");
  L.Clear();
  EXPECT_EQ(L.Text(), u"");
}

TEST(StringListTest, IndexesOutsideTheListRaise) {
  TStringList L;
  L.Add(u"a");
  // An index equal to the count appends; one beyond it raises, as Insert(4) on three lines does
  // below.
  L.Insert(1, u"c");
  L.Insert(1, u"b");
  EXPECT_EQ(Lines(L), (std::vector<String>{u"a", u"b", u"c"}));
  EXPECT_THROW(L.Get(-1), EStringListError);
  EXPECT_THROW(L.Put(3, u"x"), EStringListError);
  EXPECT_THROW(L.Insert(4, u"x"), EStringListError);
  try {
    L.Delete(5);
    // Without this the test would pass silently if nothing were raised.
    FAIL() << "Delete(5) did not raise";
  } catch (const EStringListError& E) {
    EXPECT_EQ(E.Message(), u"List index out of bounds (5)");
  }
  L.Delete(0);
  L.SetStrings(0, u"B");
  EXPECT_EQ(L[0], u"B");
  EXPECT_EQ(L.Strings(1), u"c");
}

TEST(StringListTest, AssignAndAddStringsCopyLines) {
  TStringList LSource;
  LSource.SetText(u"a=1\nb=2");
  TStringList L;
  L.Add(u"old");
  L.Assign(LSource);
  EXPECT_EQ(Lines(L), Lines(LSource));
  // The list is its own source, so the lines to add must be settled before it grows: two become
  // four, not an endless run.
  L.AddStrings(L);
  EXPECT_EQ(Lines(L), (std::vector<String>{u"a=1", u"b=2", u"a=1", u"b=2"}));
  // Clearing the target before copying would lose every line here.
  L.Assign(L);
  EXPECT_EQ(L.Count(), 4);
}
