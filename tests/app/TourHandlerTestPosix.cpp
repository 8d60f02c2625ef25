// The tour handler's path rules on POSIX systems, where "/" is the separator and letters keep
// their case (the Windows rules have their own table).
#include "app/TourRequestHandler.h"

#include <gtest/gtest.h>

namespace {

TEST(TourRequestHandler, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(IsInsideFolder(u"/tours/demo", u"/tours/demo/a/b.html"));
  EXPECT_TRUE(IsInsideFolder(u"/tours/demo", u"/tours/demo/img/../index.html"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/demo2/x"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/demo/../demo2/x"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/x"));
  EXPECT_EQ(DocumentToFileName(u"/tours/demo", u"/img/a.png"), u"/tours/demo/img/a.png");
}

}  // namespace
