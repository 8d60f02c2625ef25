// SPDX-License-Identifier: Apache-2.0
// The tour request handler behind a real server, asked over loopback sockets.
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "app/TourRequestHandler.h"
#include "app/TourServer.h"

#include "support/RawClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TAnswer {
  int Status = 0;
  std::map<std::string, std::string> Headers;
  std::string Body;

  std::string Header(const std::string& AName) const {
    const auto LFound = Headers.find(AName);
    return LFound == Headers.end() ? std::string() : LFound->second;
  }
};

// Sends one request and reads until the server closes (the program never keeps a connection).
TAnswer Ask(std::uint16_t APort, const std::string& ARequest) {
  const std::string LRaw = support::ExchangeExpectingClose(APort, ARequest);
  TAnswer LAnswer;
  const std::size_t LHeaderEnd = LRaw.find("\r\n\r\n");
  if (LHeaderEnd == std::string::npos || LRaw.compare(0, 9, "HTTP/1.1 ") != 0) {
    ADD_FAILURE() << "not an HTTP answer: " << LRaw.substr(0, 200);
    return LAnswer;
  }
  LAnswer.Status = std::stoi(LRaw.substr(9, 3));
  std::size_t LLine = LRaw.find("\r\n") + 2;
  while (LLine < LHeaderEnd) {
    const std::size_t LEnd = LRaw.find("\r\n", LLine);
    const std::string LHeader = LRaw.substr(LLine, LEnd - LLine);
    const std::size_t LColon = LHeader.find(": ");
    LAnswer.Headers[LHeader.substr(0, LColon)] = LHeader.substr(LColon + 2);
    LLine = LEnd + 2;
  }
  LAnswer.Body = LRaw.substr(LHeaderEnd + 4);
  return LAnswer;
}

void WriteFile(const fs::path& APath, const std::string& AContent) {
  fs::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary) << AContent;
}

String ToString(const fs::path& APath) { return Utf8ToString(APath.string()); }

// A tour folder with its neighbours: a secret beside it and a folder whose name extends its own.
class TourHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("lumaris-tour-" + std::to_string(std::random_device{}()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    FTour = FRoot / "tour";
    WriteFile(FTour / "index.html", "<html>start</html>");
    WriteFile(FTour / "img" / "Photo.PNG", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    WriteFile(FTour / "pic.jpeg", "jpeg");
    WriteFile(FTour / "data.json", "{}");
    WriteFile(FTour / "icon.svgz", "svgz");
    WriteFile(FTour / "app.mjs", "export {};");
    WriteFile(FTour / "add.wasm", std::string("\0asm\1\0\0\0", 8));
    WriteFile(FTour / "a", "short name");
    WriteFile(FTour / "404.htm", "<html>missing</html>");
    WriteFile(FTour / "501.htm", "<html>not here</html>");
    fs::create_directories(FTour / "sub");
    WriteFile(FRoot / "secret.txt", "TOP-SECRET");
    WriteFile(FRoot / "tour2" / "x.html", "TOP-SECRET neighbour");
  }

  void TearDown() override {
    FServer.reset();
    fs::remove_all(FRoot);
  }

  std::uint16_t Start() {
    FServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
    FServer->SetDefaultPort(0);
    SetUpTourServer(*FServer, ToString(FTour));
    FServer->SetActive(true);
    return FServer->Bindings().Items(0)->Port();
  }

  static std::string Get(const std::string& ATarget) {
    return "GET " + ATarget + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  }

  fs::path FRoot;
  fs::path FTour;
  std::unique_ptr<TIdHTTPServer> FServer;
};

TEST_F(TourHandlerTest, AnswersFilesWithTheirContentTypes) {
  const std::uint16_t LPort = Start();
  struct Case {
    std::string Target;
    int Status;
    std::string ContentType;
    std::string Body;
  };
  const Case LCases[] = {
      {"/", 200, "text/html; charset=utf-8", "<html>start</html>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<html>start</html>"},
      {"/img/Photo.PNG", 200, "image/png; charset=utf-8", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"},
      {"/pic.jpeg", 200, "image/jpeg; charset=utf-8", "jpeg"},
      {"/data.json", 200, "text/javascript; charset=utf-8", "{}"},
      {"/icon.svgz", 200, "image/svg+xml; charset=utf-8", "svgz"},
      {"/app.mjs", 200, "text/javascript; charset=utf-8", "export {};"},
      {"/add.wasm", 200, "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/img/../index.html", 200, "text/html; charset=utf-8", "<html>start</html>"},
      {"/sub/", 404, "text/html; charset=ISO-8859-1", "<html>missing</html>"},
      {"/index.html/", 404, "text/html; charset=ISO-8859-1", "<html>missing</html>"},
      {"/sub", 404, "text/html; charset=ISO-8859-1", "<html>missing</html>"},
      {"/nothing.html", 404, "text/html; charset=ISO-8859-1", "<html>missing</html>"},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, Get(C.Target));
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Target;
    EXPECT_EQ(LAnswer.Header("Content-Type"), C.ContentType) << C.Target;
    EXPECT_EQ(LAnswer.Body, C.Body) << C.Target;
    EXPECT_EQ(LAnswer.Header("Content-Length"), std::to_string(C.Body.size())) << C.Target;
    EXPECT_EQ(LAnswer.Header("Connection"), "close") << C.Target;
  }
}

TEST_F(TourHandlerTest, OtherMethodsGetTheNotImplementedPage) {
  const std::uint16_t LPort = Start();
  const TAnswer LPost = Ask(LPort, "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(LPost.Status, 501);
  EXPECT_EQ(LPost.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(LPost.Body, "<html>not here</html>");

  // A HEAD answer announces the page's length but carries no body.
  const TAnswer LHead = Ask(LPort, "HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(LHead.Status, 501);
  EXPECT_EQ(LHead.Header("Content-Length"), std::to_string(std::string("<html>not here</html>").size()));
  EXPECT_EQ(LHead.Body, "");
}

TEST_F(TourHandlerTest, PathsLeavingTheTourAreMissing) {
  const std::uint16_t LPort = Start();
  const std::string LTargets[] = {
      "/../secret.txt",       "/..%2Fsecret.txt",      "/%2e%2e/secret.txt",
      "/%2E%2E%2Fsecret.txt", "/img/../../secret.txt", "/..\\secret.txt",
      "/..%5Csecret.txt",     "/../tour2/x.html",      "http://localhost/../secret.txt",
      "/a%00.html",           "//etc/passwd",          "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
  };
  for (const std::string& LTarget : LTargets) {
    const TAnswer LAnswer = Ask(LPort, Get(LTarget));
    EXPECT_EQ(LAnswer.Status, 404) << LTarget;
    EXPECT_EQ(LAnswer.Body.find("TOP-SECRET"), std::string::npos) << LTarget;
    EXPECT_EQ(LAnswer.Body.find("root:"), std::string::npos) << LTarget;
  }
}

// "link/.." names the tour folder, though the system, following the link first, would land
// beside the folder the link points to.
TEST_F(TourHandlerTest, DotDotAfterALinkStaysInsideTheTour) {
  fs::create_directories(FRoot / "outside");
  std::error_code LError;
  fs::create_directory_symlink(FRoot / "outside", FTour / "link", LError);
  if (LError) GTEST_SKIP() << "This system does not let the test make a link: " << LError.message();
  const std::uint16_t LPort = Start();
  struct Case {
    std::string Target;
    int Status;
    std::string Body;
  };
  const Case LCases[] = {
      {"/link/../secret.txt", 404, "<html>missing</html>"},
      {"/link/%2e%2e/secret.txt", 404, "<html>missing</html>"},
      {"/link/../tour/index.html", 404, "<html>missing</html>"},
      {"/link/../index.html", 200, "<html>start</html>"},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, Get(C.Target));
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Target;
    EXPECT_EQ(LAnswer.Body, C.Body) << C.Target;
    EXPECT_EQ(LAnswer.Body.find("TOP-SECRET"), std::string::npos) << C.Target;
    EXPECT_EQ(LAnswer.Body.find(FRoot.string()), std::string::npos) << C.Target;
  }
}

TEST_F(TourHandlerTest, MissingErrorPageAnswersWithTheOpenFailure) {
  fs::remove(FTour / "404.htm");
  const std::uint16_t LPort = Start();
  const TAnswer LAnswer = Ask(LPort, Get("/nothing.html"));
  EXPECT_EQ(LAnswer.Status, 500);
  // The system's own text for a missing file (error 2 on every system).
  EXPECT_EQ(LAnswer.Body,
            "Cannot open file \"" + (FTour / "404.htm").string() + "\". " + StringToUtf8(SysErrorMessage(2)));
  EXPECT_EQ(LAnswer.Header("Connection"), "close");
}

TEST(TourRequestHandler, ContentTypeRowsAreSubstringsOfTheWholePath) {
  struct Case {
    const char16_t* Path;
    const char16_t* ContentType;
  };
  const Case LCases[] = {
      {u"/t/a.gif", u"image/gif"},
      {u"/t/a.JPG", u"image/jpg"},
      {u"/t/a.jpeg", u"image/jpeg"},
      {u"/t/a.bmp", u"image/bmp"},
      {u"/t/PHOTO.Png", u"image/png"},
      {u"/t/a.svgz", u"image/svg+xml"},
      {u"/t/a.htm", u"text/html"},
      {u"/t/a.json", u"text/javascript"},
      {u"/x.js/style.css", u"text/javascript"},
      {u"/x.js/index.html", u"text/html"},
      {u"/t/a.xml", u"text/xml"},
      {u"/t/a.css", u"text/css"},
      {u"/t/a.bin", u"application/octet-stream"},
      // Module scripts and WebAssembly, which browsers refuse under any other type.
      {u"/t/app.mjs", u"text/javascript"},
      {u"/t/Viewer.WASM", u"application/wasm"},
      {u"/lib.css/m.mjs", u"text/css"},
      {u"/t/a.mjs.map", u"application/octet-stream"},
      {u"/t/wasm", u"application/octet-stream"},
  };
  for (const Case& C : LCases) EXPECT_EQ(ContentTypeForPath(C.Path), C.ContentType) << StringToUtf8(C.Path);
}

}  // namespace
