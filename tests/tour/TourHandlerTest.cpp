// SPDX-License-Identifier: Apache-2.0
// The tour request handler behind a real server, asked over loopback sockets.
#include "http/IdHTTPServer.h"
#include "http/IdHTTPException.h"
#include "io/IdException.h"
#include "io/IdSocketHandle.h"
#include "io/IdStack.h"
#include "app/tour/LoopbackBindings.h"
#include "app/tour/TourRequestHandler.h"
#include "app/tour/TourServer.h"

#include "http/HTTPTestServer.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TAnswer {
  int Status = 0;
  std::map<std::string, std::string> Headers;
  std::string Body;
  // The answer as it came.
  std::string Raw;

  std::string Header(const std::string& AName) const {
    const auto LFound = Headers.find(AName);
    return LFound == Headers.end() ? std::string() : LFound->second;
  }
};

// Sends one request on a connection of its own and reads its answer; an answer that says the
// connection closes must be followed by the close.
TAnswer Ask(std::uint16_t APort, const std::string& ARequest) {
  support::TRawClient LClient(APort);
  std::optional<std::string> LRaw;
  if (LClient.Send(ARequest)) {
    LRaw = LClient.ReadResponse(ARequest.rfind("HEAD ", 0) == 0);
  }
  TAnswer LAnswer;
  const std::size_t LHeaderEnd = LRaw ? LRaw->find("\r\n\r\n") : std::string::npos;
  if (LHeaderEnd == std::string::npos || LRaw->compare(0, 9, "HTTP/1.1 ") != 0) {
    ADD_FAILURE() << "not an HTTP answer to " << ARequest.substr(0, 80) << ": " << LRaw.value_or("").substr(0, 200);
    return LAnswer;
  }
  LAnswer.Raw = *LRaw;
  LAnswer.Status = std::stoi(LRaw->substr(9, 3));
  std::size_t LLine = LRaw->find("\r\n") + 2;
  while (LLine < LHeaderEnd) {
    const std::size_t LEnd = LRaw->find("\r\n", LLine);
    const std::string LHeader = LRaw->substr(LLine, LEnd - LLine);
    const std::size_t LColon = LHeader.find(": ");
    LAnswer.Headers[LHeader.substr(0, LColon)] = LHeader.substr(LColon + 2);
    LLine = LEnd + 2;
  }
  LAnswer.Body = LRaw->substr(LHeaderEnd + 4);
  if (LAnswer.Header("Connection") == "close") {
    EXPECT_TRUE(LClient.ClosedWithoutMore()) << ARequest.substr(0, 80);
  }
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
    // A folder name with a type in it: only the file's own extension counts.
    FTour = FRoot / "x.js-tour";
    WriteFile(FTour / "index.html", "<html>start</html>");
    WriteFile(FTour / "img" / "Photo.PNG", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    WriteFile(FTour / "pic.jpeg", "jpeg");
    WriteFile(FTour / "style.css", "body{}");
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

  // The server as the program runs it, with the start page given; what it reports is kept in
  // FReports.
  std::uint16_t Start(const String& AStartPage = {}) {
    FServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
    FServer->SetDefaultPort(0);
    SetUpTourServer(
        *FServer,
        {.Folder = ToString(FTour),
         .StartPage = AStartPage,
         .OnMissingFile =
             [this](const String& ADocument, TFileLack ALack) {
               Report((ALack == flMissing ? "missing " : "unreadable ") + StringToUtf8(ADocument));
             },
         .OnConnectionFailure = [this](const String& AMessage) { Report("failed " + StringToUtf8(AMessage)); }});
    StartTourServer(*FServer);
    return FServer->Bindings().Items(0)->Port();
  }

  // From the server's threads.
  void Report(const std::string& AReport) {
    const std::lock_guard<std::mutex> LGuard(FReportsLock);
    FReports.push_back(AReport);
  }
  std::vector<std::string> TakeReports() {
    const std::lock_guard<std::mutex> LGuard(FReportsLock);
    return std::exchange(FReports, {});
  }

  static std::string Get(const std::string& ATarget) {
    return "GET " + ATarget + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  }

  fs::path FRoot;
  fs::path FTour;
  std::mutex FReportsLock;
  std::vector<std::string> FReports;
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
      {"/img/Photo.PNG", 200, "image/png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"},
      {"/pic.jpeg", 200, "image/jpeg", "jpeg"},
      {"/style.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/data.json", 200, "application/json", "{}"},
      {"/app.mjs", 200, "text/javascript; charset=utf-8", "export {};"},
      {"/add.wasm", 200, "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/img/../index.html", 200, "text/html; charset=utf-8", "<html>start</html>"},
      {"/sub/", 404, "text/html; charset=utf-8", "<html>missing</html>"},
      {"/index.html/", 404, "text/html; charset=utf-8", "<html>missing</html>"},
      {"/sub", 404, "text/html; charset=utf-8", "<html>missing</html>"},
      {"/nothing.html", 404, "text/html; charset=utf-8", "<html>missing</html>"},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, Get(C.Target));
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Target;
    EXPECT_EQ(LAnswer.Header("Content-Type"), C.ContentType) << C.Target;
    EXPECT_EQ(LAnswer.Body, C.Body) << C.Target;
    EXPECT_EQ(LAnswer.Header("Content-Length"), std::to_string(C.Body.size())) << C.Target;
    // A missing file closes the connection, whatever the client asked for.
    EXPECT_EQ(LAnswer.Header("Connection"), C.Status == 404 ? "close" : "keep-alive") << C.Target;
  }
}

// "/" answers the start page the window found, which need not be the index page.
TEST_F(TourHandlerTest, TheRootAnswersTheStartPage) {
  WriteFile(FTour / "tour_editor.html", "<html>editor</html>");
  const std::uint16_t LPort = Start(u"tour_editor.html");
  const TAnswer LRoot = Ask(LPort, Get("/"));
  EXPECT_EQ(LRoot.Status, 200);
  EXPECT_EQ(LRoot.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(LRoot.Body, "<html>editor</html>");
  EXPECT_EQ(Ask(LPort, Get("/index.html")).Body, "<html>start</html>");
}

// The tour's address names "localhost", which is either loopback address: both answer at its
// port, also when the port the server last had is held on ::1 by another program (the system
// then chooses again). A port given that is held there fails the start.
TEST_F(TourHandlerTest, BothLoopbackAddressesAnswerAtOnePort) {
  if (!CanBindAddress(u"::1", Id_IPv6)) GTEST_SKIP() << "this machine has no ::1";
  TIdSocketHandle LOther;
  LOther.SetIP(u"::1");
  LOther.SetIPVersion(Id_IPv6);
  LOther.AllocateSocket();
  LOther.Bind();
  LOther.Listen(1);
  const std::uint16_t LHeld = LOther.Port();

  TIdServer<TIdHTTPServer> LGiven(nullptr);
  LGiven.SetDefaultPort(LHeld);
  SetUpTourServer(LGiven, {.Folder = ToString(FTour)});
  EXPECT_THROW(StartTourServer(LGiven), EIdCouldNotBindSocket);
  EXPECT_FALSE(LGiven.Active());

  FServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
  FServer->SetDefaultPort(0);
  SetUpTourServer(*FServer, {.Folder = ToString(FTour)});
  FServer->Bindings().Items(0)->SetPort(LHeld);
  StartTourServer(*FServer);
  const std::uint16_t LPort = FServer->Bindings().Items(0)->Port();
  EXPECT_NE(LPort, LHeld);
  ASSERT_EQ(FServer->Bindings().Count(), 2);
  EXPECT_EQ(FServer->Bindings().Items(1)->Port(), LPort);
  for (const char* LIP : {"127.0.0.1", "::1"}) {
    support::TRawClient LClient(LPort, {.IP = LIP});
    ASSERT_TRUE(LClient.Send(Get("/index.html"))) << LIP;
    const std::optional<std::string> LAnswer = LClient.ReadResponse(false);
    ASSERT_TRUE(LAnswer) << LIP;
    EXPECT_EQ(LAnswer->substr(0, 12), "HTTP/1.1 200") << LIP;
    EXPECT_NE(LAnswer->find("<html>start</html>"), std::string::npos) << LIP;
  }
}

TEST_F(TourHandlerTest, MethodsOtherThanGetAndHeadGetTheNotImplementedPage) {
  const std::uint16_t LPort = Start();
  const TAnswer LPost = Ask(LPort, "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(LPost.Status, 501);
  EXPECT_EQ(LPost.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(LPost.Body, "<html>not here</html>");
  for (const std::string LMethod : {"PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    const TAnswer LAnswer =
        Ask(LPort, LMethod + " /index.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(LAnswer.Status, 501) << LMethod;
    EXPECT_EQ(LAnswer.Body, "<html>not here</html>") << LMethod;
  }
  EXPECT_TRUE(fs::exists(FTour / "index.html"));
}

// HEAD answers every header a GET would, the length of the file included, and no body.
TEST_F(TourHandlerTest, HeadAnswersAsGetWithoutTheBody) {
  const std::uint16_t LPort = Start();
  for (const std::string LTarget : {"/", "/img/Photo.PNG", "/nothing.html"}) {
    TAnswer LGet = Ask(LPort, Get(LTarget));
    TAnswer LHead = Ask(LPort, "HEAD " + LTarget + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(LHead.Status, LGet.Status) << LTarget;
    EXPECT_EQ(LHead.Body, "") << LTarget;
    EXPECT_EQ(LHead.Header("Content-Length"), std::to_string(LGet.Body.size())) << LTarget;
    LGet.Headers.erase("Date");
    LHead.Headers.erase("Date");
    EXPECT_EQ(LHead.Headers, LGet.Headers) << LTarget;
  }
}

// Only names of this computer reach the files: a page elsewhere whose name resolves to
// 127.0.0.1 gets nothing.
TEST_F(TourHandlerTest, ForeignHostNamesGetNoFile) {
  const std::uint16_t LPort = Start();
  struct Case {
    std::string Host;
    int Status;
  };
  const Case LCases[] = {
      {"Host: localhost\r\n", 200},
      {"Host: LocalHost:" + std::to_string(LPort) + "\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"Host: 127.0.0.1:8080\r\n", 200},
      {"Host: [::1]:" + std::to_string(LPort) + "\r\n", 200},
      {"Host: [::1]\r\n", 200},
      {"Host: attacker.example\r\n", 421},
      {"Host: attacker.example:" + std::to_string(LPort) + "\r\n", 421},
      {"Host: localhost.attacker.example\r\n", 421},
      {"Host: localhost:80x\r\n", 421},
      {"Host: localhost:\r\n", 421},
      {"Host: 127.0.0.2\r\n", 421},
      {"Host: [::1\r\n", 421},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, "GET /index.html HTTP/1.1\r\n" + C.Host + "\r\n");
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Host;
    EXPECT_EQ(LAnswer.Body.find("start"), C.Status == 200 ? 6 : std::string::npos) << C.Host;
  }
  // HTTP/1.0 names no host and is still served; a name in the target counts as its Host,
  // in place of the Host line.
  EXPECT_EQ(Ask(LPort, "GET /index.html HTTP/1.0\r\n\r\n").Status, 200);
  EXPECT_EQ(Ask(LPort, "GET http://evil.example/index.html HTTP/1.1\r\nHost: localhost\r\n\r\n").Status, 421);
  EXPECT_EQ(
      Ask(LPort, "GET http://[::1]:" + std::to_string(LPort) + "/index.html HTTP/1.1\r\nHost: attacker.example\r\n\r\n")
          .Status,
      200);
  const TAnswer LForeign = Ask(LPort, "GET http://attacker.example/index.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(LForeign.Status, 421);
  EXPECT_EQ(LForeign.Body,
            "<html><head><title>421 Misdirected Request</title></head><body><h1>421 Misdirected Request</h1></body>"
            "</html>\r\n");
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
      {"/link/../x.js-tour/index.html", 404, "<html>missing</html>"},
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

// A tour made by another tool has no error pages: the status comes as a built-in page, and
// nothing of the folder's path or of the system's messages leaves the computer.
TEST_F(TourHandlerTest, MissingErrorPagesAnswerBuiltInPages) {
  fs::remove(FTour / "404.htm");
  fs::remove(FTour / "501.htm");
  const std::uint16_t LPort = Start();
  struct Case {
    std::string Request;
    int Status;
    std::string Title;
  };
  const Case LCases[] = {
      {Get("/nothing.html"), 404, "404 Not Found"},
      {Get("/favicon.ico"), 404, "404 Not Found"},
      {"DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, "501 Not Implemented"},
      {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n", 501, "501 Not Implemented"},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, C.Request);
    const std::string& LRaw = LAnswer.Raw;
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Request;
    EXPECT_EQ(LAnswer.Header("Content-Type"), "text/html; charset=utf-8") << C.Request;
    EXPECT_EQ(LAnswer.Body,
              "<html><head><title>" + C.Title + "</title></head><body><h1>" + C.Title + "</h1></body></html>\r\n");
    EXPECT_EQ(LRaw.find(FRoot.string()), std::string::npos) << C.Request;
    EXPECT_EQ(LRaw.find("404.htm"), std::string::npos) << C.Request;
  }
}

// Each GET or HEAD of a file the tour does not have is reported with its path inside the
// tour, as it was asked; the icon every browser asks for, the files that are there, other
// methods and requests for another host are not. A report comes before the answer.
TEST_F(TourHandlerTest, ReportsWhatTheTourLacks) {
  const std::uint16_t LPort = Start();
  struct Case {
    std::string Request;
    std::vector<std::string> Reports;
  };
  const Case LCases[] = {
      {Get("/panoramas/missing.jpg"), {"missing /panoramas/missing.jpg"}},
      {"HEAD /viewer/gone.js HTTP/1.1\r\nHost: localhost\r\n\r\n", {"missing /viewer/gone.js"}},
      {Get("/%D1%82%D1%83%D1%80/%E5%9B%BE.png"), {"missing /тур/图.png"}},
      {Get("/sub/"), {"missing /sub/"}},
      {Get("/favicon.ico"), {}},
      {Get("/index.html"), {}},
      {Get("/"), {}},
      {"POST /nothing.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n", {}},
      {"GET /nothing.html HTTP/1.1\r\nHost: evil.example\r\n\r\n", {}},
  };
  for (const Case& C : LCases) {
    Ask(LPort, C.Request);
    EXPECT_EQ(TakeReports(), C.Reports) << C.Request;
  }
}

// What ends a connection in the normal run of things (the peer closed or reset it, sent or
// took nothing in time, or the stop closed it) is not reported; any other failure is, on one line,
// whether it ended a connection or an accept.
TEST_F(TourHandlerTest, ReportsConnectionFailuresWorthALine) {
  const std::uint16_t LPort = Start();
  struct Case {
    std::exception_ptr Failure;
    std::string Report;
  };
  const auto LMake = [](auto AException) { return std::make_exception_ptr(AException); };
  const Case LCases[] = {
      {LMake(EIdConnClosedGracefully()), ""},
      {LMake(EIdReadTimeout()), ""},
      {LMake(EIdSendTimeout()), ""},
      {LMake(EIdClosedSocket()), ""},
      {LMake(EIdNotConnected()), ""},
      {LMake(EIdSocketError(Id_WSAECONNRESET, u"reset")), ""},
      {LMake(EIdSocketError(Id_WSAEPIPE, u"pipe")), ""},
      {LMake(EIdSocketError(24, u"Too many open files.")), "failed Socket Error # 24 Too many open files."},
      {LMake(EIdHTTPErrorParsingCommand()), "failed Error in parsing command."},
      {LMake(std::bad_alloc()), "failed std::bad_alloc"},
  };
  for (const Case& C : LCases) {
    for (const bool LAccepting : {false, true}) {
      try {
        std::rethrow_exception(C.Failure);
      } catch (const std::exception& E) {
        if (LAccepting) {
          FServer->OnListenException()(nullptr, E);
        } else {
          FServer->OnException()(nullptr, E);
        }
      }
      EXPECT_EQ(TakeReports(), C.Report.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Report})
          << C.Report << (LAccepting ? " (accept)" : "");
    }
  }
  // Over sockets: a client that goes away without a word, one that speaks no HTTP (answered
  // 400), and one still idle when the server stops: none is worth a line.
  const auto LConnections = [this] { return FServer->Contexts().Count(); };
  {
    const support::TRawClient LLeaving(LPort);
    ASSERT_TRUE(support::WaitUntil([&] { return LConnections() == 1; }));
  }
  ASSERT_TRUE(support::WaitUntil([&] { return LConnections() == 0; }));
  const support::TRawClient LIdle(LPort);
  ASSERT_TRUE(support::WaitUntil([&] { return LConnections() == 1; }));
  EXPECT_EQ(support::ExchangeExpectingClose(LPort, "hello\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  support::StopWithin(*FServer);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

// One byte range of a GET answers that part (206) straight from the file; a range past the
// end 416; several ranges, a range the server cannot read, or a range of a changed file
// (If-Range) the whole file. Matching validators answer 304 without a body.
TEST_F(TourHandlerTest, RangesAndValidators) {
  std::string LContent;
  for (int I = 0; I < 1000; ++I) LContent += static_cast<char>('a' + I % 26);
  WriteFile(FTour / "media" / "clip.mp4", LContent);
  const std::uint16_t LPort = Start();
  const TAnswer LFirst = Ask(LPort, Get("/media/clip.mp4"));
  ASSERT_EQ(LFirst.Status, 200);
  const std::string LETag = LFirst.Header("ETag");
  const std::string LModified = LFirst.Header("Last-Modified");
  EXPECT_EQ(LFirst.Header("Content-Type"), "video/mp4");
  EXPECT_EQ(LFirst.Header("Cache-control"), "no-cache");
  EXPECT_EQ(LFirst.Header("Accept-Ranges"), "bytes");
  ASSERT_EQ(LETag.front(), '"');
  ASSERT_TRUE(LModified.ends_with(" GMT")) << LModified;
  struct Case {
    std::string Method;
    std::string Headers;
    int Status;
    std::string ContentRange;
    std::string Body;
  };
  const std::string LWhole = LContent;
  const Case LCases[] = {
      {"GET", "Range: bytes=0-\r\n", 206, "bytes 0-999/1000", LWhole},
      {"GET", "Range: bytes=10-19\r\n", 206, "bytes 10-19/1000", LContent.substr(10, 10)},
      {"GET", "Range: bytes=990-5000\r\n", 206, "bytes 990-999/1000", LContent.substr(990)},
      {"GET", "Range: bytes=-5\r\n", 206, "bytes 995-999/1000", LContent.substr(995)},
      {"GET", "Range: bytes=-5000\r\n", 206, "bytes 0-999/1000", LWhole},
      {"GET", "Range: bytes = 700-\r\n", 206, "bytes 700-999/1000", LContent.substr(700)},
      {"GET", "Range: bytes=1000-\r\n", 416, "bytes */1000", ""},
      {"GET", "Range: bytes=-0\r\n", 416, "bytes */1000", ""},
      {"GET", "Range: bytes=0-1,5-6\r\n", 200, "", LWhole},
      {"GET", "Range: bytes=9-3\r\n", 200, "", LWhole},
      {"GET", "Range: items=0-3\r\n", 200, "", LWhole},
      {"GET", "Range: bytes=x-3\r\n", 200, "", LWhole},
      {"HEAD", "Range: bytes=0-3\r\n", 200, "", ""},
      {"GET", "Range: bytes=0-3\r\nIf-Range: " + LETag + "\r\n", 206, "bytes 0-3/1000", LContent.substr(0, 4)},
      {"GET", "Range: bytes=0-3\r\nIf-Range: " + LModified + "\r\n", 206, "bytes 0-3/1000", LContent.substr(0, 4)},
      {"GET", "Range: bytes=0-3\r\nIf-Range: \"0-0\"\r\n", 200, "", LWhole},
      {"GET", "Range: bytes=0-3\r\nIf-Range: W/" + LETag + "\r\n", 200, "", LWhole},
      {"GET", "Range: bytes=0-3\r\nIf-Range: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, "", LWhole},
      {"GET", "If-None-Match: " + LETag + "\r\n", 304, "", ""},
      {"GET", "If-None-Match: \"x\", W/" + LETag + "\r\n", 304, "", ""},
      {"GET", "If-None-Match: *\r\n", 304, "", ""},
      {"HEAD", "If-None-Match: " + LETag + "\r\n", 304, "", ""},
      {"GET", "If-None-Match: \"x\"\r\nIf-Modified-Since: " + LModified + "\r\n", 200, "", LWhole},
      {"GET", "If-Modified-Since: " + LModified + "\r\n", 304, "", ""},
      {"GET", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, "", LWhole},
      {"GET", "If-Modified-Since: yesterday\r\n", 200, "", LWhole},
      {"GET", "If-None-Match: " + LETag + "\r\nRange: bytes=1000-\r\n", 304, "", ""},
      // A tag may hold a comma; the weak comparison takes W/ on either side.
      {"GET", "If-None-Match: \"a,b\", " + LETag + "\r\n", 304, "", ""},
      {"GET", "If-None-Match: \"a," + LETag.substr(1) + "\r\n", 200, "", LWhole},
      // A date later than the server's clock is no version the file can have.
      {"GET", "If-Modified-Since: Sun, 06 Nov 2094 08:49:37 GMT\r\n", 200, "", LWhole},
      // If-Match compares strongly; If-Unmodified-Since counts only without it.
      {"GET", "If-Match: " + LETag + "\r\n", 200, "", LWhole},
      {"GET", "If-Match: *\r\n", 200, "", LWhole},
      {"GET", "If-Match: W/" + LETag + "\r\n", 412, "", ""},
      {"GET", "If-Match: \"x\"\r\n", 412, "", ""},
      {"GET", "If-Unmodified-Since: " + LModified + "\r\n", 200, "", LWhole},
      {"GET", "If-Unmodified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 412, "", ""},
      {"GET", "If-Match: " + LETag + "\r\nIf-Unmodified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, "", LWhole},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer =
        Ask(LPort, C.Method + " /media/clip.mp4 HTTP/1.1\r\nHost: localhost\r\n" + C.Headers + "\r\n");
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Method << " " << C.Headers;
    EXPECT_EQ(LAnswer.Header("Content-Range"), C.ContentRange) << C.Headers;
    if (C.Status == 416 || C.Status == 412) {
      const std::string LTitle = C.Status == 416 ? "416 Range Not Satisfiable" : "412 Precondition Failed";
      EXPECT_TRUE(LAnswer.Body.starts_with("<html><head><title>" + LTitle + "</title>")) << C.Headers;
      EXPECT_EQ(LAnswer.Header("Content-Length"), std::to_string(LAnswer.Body.size())) << C.Headers;
      continue;
    }
    EXPECT_EQ(LAnswer.Body, C.Body) << C.Method << " " << C.Headers;
    EXPECT_EQ(LAnswer.Header("ETag"), LETag) << C.Headers;
    EXPECT_EQ(LAnswer.Header("Last-Modified"), LModified) << C.Headers;
    EXPECT_EQ(LAnswer.Header("Cache-control"), "no-cache") << C.Headers;
    // A 304 announces the length a 200 would have had; a HEAD the length a GET would have had.
    const std::size_t LLength = C.Status == 206 ? C.Body.size() : LContent.size();
    EXPECT_EQ(LAnswer.Header("Content-Length"), std::to_string(LLength)) << C.Method << " " << C.Headers;
  }
}

// An edited file is another version at once: its old tag and date no longer answer 304.
TEST_F(TourHandlerTest, AnEditedFileIsAnsweredAgain) {
  const std::uint16_t LPort = Start();
  const TAnswer LFirst = Ask(LPort, Get("/index.html"));
  WriteFile(FTour / "index.html", "<html>edited and longer</html>");
  fs::last_write_time(FTour / "index.html", fs::last_write_time(FTour / "index.html") + std::chrono::seconds(5));
  const TAnswer LByTag =
      Ask(LPort, "GET /index.html HTTP/1.1\r\nHost: localhost\r\nIf-None-Match: " + LFirst.Header("ETag") + "\r\n\r\n");
  EXPECT_EQ(LByTag.Status, 200);
  EXPECT_EQ(LByTag.Body, "<html>edited and longer</html>");
  EXPECT_NE(LByTag.Header("ETag"), LFirst.Header("ETag"));
  const TAnswer LByDate =
      Ask(LPort, "GET /index.html HTTP/1.1\r\nHost: localhost\r\nIf-Modified-Since: " + LFirst.Header("Last-Modified") +
                     "\r\n\r\n");
  EXPECT_EQ(LByDate.Status, 200);
}

// The new request headers are read whole however the request arrives: at once, byte by
// byte, or cut in two at every offset.
TEST_F(TourHandlerTest, RangeAndValidatorHeadersAreReadAtEverySplit) {
  WriteFile(FTour / "clip.mp4", std::string(100, 'v'));
  const std::uint16_t LPort = Start();
  const TAnswer LFirst = Ask(LPort, Get("/clip.mp4"));
  const std::string LAsk = "GET /clip.mp4 HTTP/1.1\r\nHost: localhost:" + std::to_string(LPort) + "\r\n";
  struct Case {
    std::string Request;
    std::string Expected;
  };
  const Case LCases[] = {
      {LAsk + "Range: bytes=10-19\r\nIf-Range: " + LFirst.Header("ETag") + "\r\n\r\n",
       "Content-Range: bytes 10-19/100"},
      {LAsk + "Range: bytes=-7\r\nIf-Range: " + LFirst.Header("Last-Modified") + "\r\n\r\n",
       "Content-Range: bytes 93-99/100"},
      {LAsk + "If-None-Match: " + LFirst.Header("ETag") + "\r\n\r\n", "HTTP/1.1 304 Not Modified"},
      {LAsk + "If-Modified-Since: " + LFirst.Header("Last-Modified") + "\r\n\r\n", "HTTP/1.1 304 Not Modified"},
  };
  TIdServer<TIdHTTPServer> LServer(nullptr);
  SetUpTourServer(LServer, {.Folder = ToString(FTour)});
  for (const Case& C : LCases) {
    std::vector<std::vector<std::string>> LSplits{{C.Request}, {}};
    for (char LByte : C.Request) LSplits[1].emplace_back(1, LByte);
    for (std::size_t I = 1; I < C.Request.size(); ++I) LSplits.push_back({C.Request.substr(0, I), C.Request.substr(I)});
    for (const std::vector<std::string>& LPieces : LSplits) {
      httptest::TMemoryConnection LConnection;
      for (const std::string& LPiece : LPieces)
        LConnection.IOHandler().AddInput(TIdBytes(LPiece.begin(), LPiece.end()));
      LServer.ExecuteConnection(&LConnection.Context());
      EXPECT_NE(LConnection.Output().find(C.Expected), std::string::npos)
          << C.Request << " in " << LPieces.size() << " pieces: " << LConnection.Output();
    }
  }
}

// Every type a tour loads, as the Content-Type line on the wire, by the file's own extension in
// either case: text types with charset utf-8, every other type bare.
TEST_F(TourHandlerTest, EveryTypeATourLoadsGoesOutWithItsOwnType) {
  const std::pair<const char*, const char*> LTypes[] = {
      {"a.HTML", "text/html; charset=utf-8"},
      {"a.htm", "text/html; charset=utf-8"},
      {"a.Js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.XML", "text/xml; charset=utf-8"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.CSV", "text/csv; charset=utf-8"},
      {"a.md", "text/markdown; charset=utf-8"},
      {"a.Vtt", "text/vtt; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.JSONLD", "application/ld+json"},
      {"a.webmanifest", "application/manifest+json"},
      {"a.geojson", "application/geo+json"},
      {"a.srt", "application/x-subrip"},
      {"a.wasm", "application/wasm"},
      {"a.PDF", "application/pdf"},
      {"a.zip", "application/zip"},
      {"a.kml", "application/vnd.google-earth.kml+xml"},
      {"a.kmz", "application/vnd.google-earth.kmz"},
      {"a.gif", "image/gif"},
      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.bmp", "image/bmp"},
      {"a.png", "image/png"},
      {"a.apng", "image/apng"},
      {"a.svg", "image/svg+xml"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.jxl", "image/jxl"},
      {"a.HEIC", "image/heic"},
      {"a.tif", "image/tiff"},
      {"a.tiff", "image/tiff"},
      {"a.ico", "image/x-icon"},
      {"a.hdr", "image/vnd.radiance"},
      {"a.EXR", "image/x-exr"},
      {"a.ktx", "image/ktx"},
      {"a.ktx2", "image/ktx2"},
      {"a.mp4", "video/mp4"},
      {"a.m4v", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.ogv", "video/ogg"},
      {"a.MOV", "video/quicktime"},
      {"a.m3u8", "application/vnd.apple.mpegurl"},
      {"a.ts", "video/mp2t"},
      {"a.mpd", "application/dash+xml"},
      {"a.m4s", "video/iso.segment"},
      {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/mp4"},
      {"a.aac", "audio/aac"},
      {"a.ogg", "audio/ogg"},
      {"a.oga", "audio/ogg"},
      {"a.Opus", "audio/ogg"},
      {"a.wav", "audio/wav"},
      {"a.flac", "audio/flac"},
      {"a.weba", "audio/webm"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.otf", "font/otf"},
      {"a.eot", "application/vnd.ms-fontobject"},
      {"a.glb", "model/gltf-binary"},
      {"a.gltf", "model/gltf+json"},
      {"a.USDZ", "model/vnd.usdz+zip"},
      {"a.obj", "model/obj"},
      {"a.mtl", "model/mtl"},
      {"a.stl", "model/stl"},
      {"a.bin", "application/octet-stream"},
      {"a.mjs.map", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
  };
  for (const auto& [LName, LType] : LTypes) WriteFile(FTour / "types" / LName, "x");
  const std::uint16_t LPort = Start();
  for (const auto& [LName, LType] : LTypes) {
    const TAnswer LAnswer = Ask(LPort, Get(std::string("/types/") + LName));
    EXPECT_EQ(LAnswer.Status, 200) << LName;
    EXPECT_EQ(LAnswer.Header("Content-Type"), LType) << LName;
    EXPECT_EQ(LAnswer.Header("Content-Encoding"), "") << LName;
  }
}

// A compressed picture goes out as the picture, its bytes marked as gzip so the browser decodes
// them; a part of those bytes would decode to nothing, so a range gets the whole file.
TEST_F(TourHandlerTest, SvgzGoesOutAsAPictureCodedWithGzip) {
  const std::uint16_t LPort = Start();
  for (const std::string LRange : {"", "Range: bytes=0-1\r\n"}) {
    const TAnswer LAnswer = Ask(LPort, "GET /icon.svgz HTTP/1.1\r\nHost: localhost\r\n" + LRange + "\r\n");
    EXPECT_EQ(LAnswer.Status, 200) << LRange;
    EXPECT_EQ(LAnswer.Header("Content-Type"), "image/svg+xml") << LRange;
    EXPECT_EQ(LAnswer.Header("Content-Encoding"), "gzip") << LRange;
    EXPECT_EQ(LAnswer.Header("Accept-Ranges"), "") << LRange;
    EXPECT_EQ(LAnswer.Header("Content-Range"), "") << LRange;
    EXPECT_EQ(LAnswer.Body, "svgz") << LRange;
  }
}

// The tour's "_headers" file, read when the server is set up, adds its headers to the answers
// whose path it names, whatever their status; its Cache-Control replaces the server's own, and
// the names that frame the answer never come from it.
TEST_F(TourHandlerTest, AHeadersFileAddsItsHeadersToTheAnswersWhosePathItNames) {
  WriteFile(FTour / "_headers",
            "/*\n  Cross-Origin-Opener-Policy: same-origin\n  Cross-Origin-Embedder-Policy: require-corp\n"
            "  Content-Length: 1\n  Connection: keep-alive\n  Transfer-Encoding: chunked\n"
            "/img/*\n  Cache-Control: max-age=3600\n  ! Cross-Origin-Embedder-Policy\n"
            "img/*\n");
  std::vector<std::string> LWarnings;
  FServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
  FServer->SetDefaultPort(0);
  SetUpTourServer(*FServer, {.Folder = ToString(FTour), .OnSetupWarning = [&LWarnings](const TTourSetupWarning& A) {
                               LWarnings.push_back(std::to_string(A.Line) + " " + StringToUtf8(A.Text));
                             }});
  StartTourServer(*FServer);
  const std::uint16_t LPort = FServer->Bindings().Items(0)->Port();
  EXPECT_EQ(LWarnings,
            (std::vector<std::string>{"4 Content-Length", "5 Connection", "6 Transfer-Encoding", "10 img/*"}));
  struct Case {
    std::string Target;
    int Status;
    std::string Embedder;
    std::string CacheControl;
    // The server's own: the file's "keep-alive" never keeps a connection a 404 closes.
    std::string Connection;
  };
  const Case LCases[] = {
      {"/", 200, "require-corp", "no-cache", "keep-alive"},
      {"/img/Photo.PNG", 200, "", "max-age=3600", "keep-alive"},
      {"/nothing.html", 404, "require-corp", "", "close"},
  };
  for (const Case& C : LCases) {
    const TAnswer LAnswer = Ask(LPort, Get(C.Target));
    const std::string& LRaw = LAnswer.Raw;
    EXPECT_EQ(LAnswer.Status, C.Status) << C.Target;
    EXPECT_EQ(LAnswer.Header("Cross-Origin-Opener-Policy"), "same-origin") << C.Target;
    EXPECT_EQ(LAnswer.Header("Cross-Origin-Embedder-Policy"), C.Embedder) << C.Target;
    EXPECT_EQ(LAnswer.Header("Cache-control"), C.CacheControl) << C.Target;
    EXPECT_EQ(LAnswer.Header("Content-Length"), std::to_string(LAnswer.Body.size())) << C.Target;
    EXPECT_EQ(LAnswer.Header("Connection"), C.Connection) << C.Target;
    EXPECT_EQ(LRaw.find("Transfer-Encoding"), std::string::npos) << C.Target;
    EXPECT_EQ(LRaw.find("Content-Length: 1\r\n"), std::string::npos) << C.Target;
  }
  // A cached answer is told the same headers when it is found current.
  const TAnswer LFirst = Ask(LPort, Get("/"));
  const TAnswer LAgain =
      Ask(LPort, "GET / HTTP/1.1\r\nHost: localhost\r\nIf-None-Match: " + LFirst.Header("ETag") + "\r\n\r\n");
  EXPECT_EQ(LAgain.Status, 304);
  EXPECT_EQ(LAgain.Header("Cross-Origin-Embedder-Policy"), "require-corp");
}

// The static hosts' settings files are the tour's set-up, not its content, wherever they lie.
TEST_F(TourHandlerTest, SettingsFilesOfStaticHostsAreNeverServed) {
  for (const char* LName : {"_headers", "_redirects", "_headers.txt", "sub/_redirects"})
    WriteFile(FTour / LName, "/*\n  X-Secret: 1\n");
  WriteFile(FTour / "headers.txt", "plain");
  const std::uint16_t LPort = Start();
  for (const std::string LTarget : {"/_headers", "/_HEADERS", "/_redirects", "/_headers.txt", "/sub/_redirects",
                                    "/sub/../_headers", "/_Headers%2etxt"}) {
    const TAnswer LAnswer = Ask(LPort, Get(LTarget));
    EXPECT_EQ(LAnswer.Status, 404) << LTarget;
    EXPECT_EQ(LAnswer.Body, "<html>missing</html>") << LTarget;
  }
  EXPECT_EQ(Ask(LPort, Get("/headers.txt")).Status, 200);
}

}  // namespace
