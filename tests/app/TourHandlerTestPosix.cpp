// SPDX-License-Identifier: Apache-2.0
// The tour handler's path rules on POSIX systems, where "/" is the separator and letters keep
// their case (the Windows rules have their own table).
#include "app/TourRequestHandler.h"
#include "app/TourServer.h"
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "rtl/String.h"
#include "support/RawClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(TourRequestHandler, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(IsInsideFolder(u"/tours/demo", u"/tours/demo/a/b.html"));
  EXPECT_TRUE(IsInsideFolder(u"/tours/demo", u"/tours/demo/img/../index.html"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/demo2/x"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/demo/../demo2/x"));
  EXPECT_FALSE(IsInsideFolder(u"/tours/demo", u"/tours/x"));
  EXPECT_EQ(DocumentToFileName(u"/tours/demo", u"/img/a.png"), u"/tours/demo/img/a.png");
}

// The file is opened without a look first: what the opening finds decides. A FIFO must
// neither hold the opening nor be served; a dangling link and a link to a folder are missing.
TEST(TourRequestHandler, NamesOfNoRegularFileAreMissing) {
  const fs::path LTour = fs::temp_directory_path() / "lumaris-tour-no-regular-file";
  fs::remove_all(LTour);
  fs::create_directories(LTour / "sub");
  std::ofstream(LTour / "404.htm") << "<html>missing</html>";
  ASSERT_EQ(mkfifo((LTour / "pipe.html").c_str(), 0644), 0);
  fs::create_symlink(LTour / "gone.html", LTour / "dangling.html");
  fs::create_directory_symlink(LTour / "sub", LTour / "folder.html");
  {
    TIdServer<TIdHTTPServer> LServer(nullptr);
    LServer.SetDefaultPort(0);
    SetUpTourServer(LServer, Utf8ToString(LTour.string()));
    LServer.SetActive(true);
    const std::uint16_t LPort = LServer.Bindings().Items(0)->Port();
    for (const std::string LTarget : {"/pipe.html", "/dangling.html", "/folder.html"}) {
      const std::string LAnswer =
          support::ExchangeExpectingClose(LPort, "GET " + LTarget + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
      EXPECT_EQ(LAnswer.substr(0, 13), "HTTP/1.1 404 ") << LTarget;
      EXPECT_TRUE(LAnswer.ends_with("\r\n\r\n<html>missing</html>")) << LTarget << ": " << LAnswer;
    }
  }
  fs::remove_all(LTour);
}

}  // namespace
