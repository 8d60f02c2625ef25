// SPDX-License-Identifier: Apache-2.0
// The tour handler's path rules on POSIX systems, where "/" is the separator and letters keep
// their case (the Windows rules have their own table).
#include "app/tour/TourRequestHandler.h"
#include "app/tour/TourServer.h"
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "rtl/String.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
    SetUpTourServer(LServer, {.Folder = Utf8ToString(LTour.string())});
    StartTourServer(LServer);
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

// Nothing a connection thread opens can hold it: with "404.htm" a FIFO, a missing file still
// gets an answer (the built-in page) and the server stops within 5 s.
TEST(TourRequestHandler, AnErrorPageThatIsAFifoNeitherHoldsTheAnswerNorTheStop) {
  const fs::path LTour = fs::temp_directory_path() / ("lumaris-tour-fifo-page-" + std::to_string(::getpid()));
  fs::remove_all(LTour);
  fs::create_directories(LTour);
  ASSERT_EQ(mkfifo((LTour / "404.htm").c_str(), 0644), 0);
  auto LServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
  LServer->SetDefaultPort(0);
  SetUpTourServer(*LServer, {.Folder = Utf8ToString(LTour.string())});
  StartTourServer(*LServer);
  const std::uint16_t LPort = LServer->Bindings().Items(0)->Port();
  const std::string LAnswer =
      support::ExchangeExpectingClose(LPort, "GET /nothing.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(LAnswer.substr(0, 13), "HTTP/1.1 404 ");
  EXPECT_TRUE(LAnswer.ends_with("<h1>404 Not Found</h1></body></html>\r\n")) << LAnswer;
  auto LStopped = std::async(std::launch::async, [&LServer] { LServer.reset(); });
  support::ResultWithin(LStopped, std::chrono::seconds(5));
  fs::remove_all(LTour);
}

// A file that is there but cannot be read answers 500 without its path or the system's text.
TEST(TourRequestHandler, AnUnreadableFileAnswersWithoutItsPath) {
  if (::geteuid() == 0) GTEST_SKIP() << "Every file can be read with the rights this test runs with.";
  const fs::path LTour = fs::temp_directory_path() / ("lumaris-tour-unreadable-" + std::to_string(::getpid()));
  fs::remove_all(LTour);
  fs::create_directories(LTour);
  std::ofstream(LTour / "locked.html") << "<html>locked</html>";
  fs::permissions(LTour / "locked.html", fs::perms::none);
  {
    TIdServer<TIdHTTPServer> LServer(nullptr);
    LServer.SetDefaultPort(0);
    SetUpTourServer(LServer, {.Folder = Utf8ToString(LTour.string())});
    StartTourServer(LServer);
    const std::string LAnswer = support::ExchangeExpectingClose(LServer.Bindings().Items(0)->Port(),
                                                                "GET /locked.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(LAnswer.substr(0, 13), "HTTP/1.1 500 ");
    EXPECT_EQ(LAnswer.find(LTour.string()), std::string::npos) << LAnswer;
    EXPECT_EQ(LAnswer.find("denied"), std::string::npos) << LAnswer;
  }
  fs::remove_all(LTour);
}

}  // namespace
