// SPDX-License-Identifier: Apache-2.0
// The tour handler's Windows path rules behind a real server, asked over loopback: the names
// that Windows reads as other files are answered as missing, never with a byte from outside.
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "app/TourServer.h"
#include "support/RawClient.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TAnswer {
  int Status = 0;
  std::string Body;
};

// Sends one request and reads until the server closes.
TAnswer Ask(std::uint16_t APort, const std::string& ADocument) {
  const std::string LRaw = support::ExchangeExpectingClose(
      APort, "GET " + ADocument + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  TAnswer LAnswer;
  const std::size_t LHeaderEnd = LRaw.find("\r\n\r\n");
  if (LRaw.compare(0, 9, "HTTP/1.1 ") != 0 || LHeaderEnd == std::string::npos) {
    ADD_FAILURE() << "not an HTTP answer to " << ADocument << ": " << LRaw.substr(0, 200);
    return LAnswer;
  }
  LAnswer.Status = std::stoi(LRaw.substr(9, 3));
  LAnswer.Body = LRaw.substr(LHeaderEnd + 4);
  return LAnswer;
}

void WriteFile(const fs::path& APath, const std::string& AContent) {
  fs::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary) << AContent;
}

// The short 8.3 name the system gave the file; empty when it gave none.
std::string ShortName(const fs::path& APath) {
  wchar_t LShort[MAX_PATH] = {};
  if (GetShortPathNameW(APath.c_str(), LShort, MAX_PATH) == 0) return std::string();
  const std::string LName = fs::path(LShort).filename().string();
  return LName == APath.filename().string() ? std::string() : LName;
}

// A tour in a folder with a Cyrillic name, a secret beside it and a folder whose name extends
// the tour's own.
class TourHandlerWindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / (u8"lumaris-тур-" + std::u8string(reinterpret_cast<const char8_t*>(
                                                                std::to_string(std::random_device{}()).c_str())));
    FTour = FRoot / u8"Туры" / u8"Дом";
    WriteFile(FTour / "index.html", "<html>start</html>");
    WriteFile(FTour / "panorama-viewer.html", "<html>viewer</html>");
    WriteFile(FTour / "404.htm", "<html>missing</html>");
    WriteFile(FTour / "501.htm", "<html>not here</html>");
    WriteFile(FRoot / u8"Туры" / "secret.txt", "TOP-SECRET");
    WriteFile(FRoot / u8"Туры" / u8"Дом2" / "x.html", "TOP-SECRET neighbour");
    FServer = std::make_unique<TIdServer<TIdHTTPServer>>(nullptr);
    FServer->SetDefaultPort(0);
    SetUpTourServer(*FServer, reinterpret_cast<const char16_t*>(FTour.wstring().c_str()));
    FServer->SetActive(true);
    FPort = FServer->Bindings().Items(0)->Port();
  }

  void TearDown() override {
    FServer.reset();
    fs::remove_all(FRoot);
  }

  fs::path FRoot;
  fs::path FTour;
  std::unique_ptr<TIdHTTPServer> FServer;
  std::uint16_t FPort = 0;
};

struct TCase {
  const char* Document;
  int Status;
};

TEST_F(TourHandlerWindowsTest, ServesTheTourWhateverTheCaseOrSeparator) {
  for (const TCase& LCase : {TCase{"/index.html", 200}, TCase{"/INDEX.HTML", 200}, TCase{"/img/..%5Cindex.html", 200},
                             TCase{"/%D0%BD%D0%B5%D1%82.html", 404}}) {
    EXPECT_EQ(Ask(FPort, LCase.Document).Status, LCase.Status) << LCase.Document;
  }
  EXPECT_EQ(Ask(FPort, "/Index.Html").Body, "<html>start</html>");
}

TEST_F(TourHandlerWindowsTest, AnswersWindowsAliasesAndWaysOutAsMissing) {
  for (const char* LDocument : {
           "/..%5Csecret.txt",
           "/../secret.txt",
           "/..%5C%D0%94%D0%BE%D0%BC2%5Cx.html",
           "/../%D0%94%D0%BE%D0%BC2/x.html",
           "/index.html.",
           "/index.html%20",
           "/index.html...",
           "/index.html::$DATA",
           "/index.html:stream",
           "/C:/Windows/win.ini",
           "/C:..%5Csecret.txt",
           "/CON",
           "/nul.txt",
           "/com1",
           "/LPT1.html",
           "/%5C%5C.%5CC:%5Csecret.txt",
       }) {
    const TAnswer LAnswer = Ask(FPort, LDocument);
    EXPECT_EQ(LAnswer.Status, 404) << LDocument;
    EXPECT_EQ(LAnswer.Body.find("TOP-SECRET"), std::string::npos) << LDocument;
  }
}

TEST_F(TourHandlerWindowsTest, AnswersAShortNameAsMissing) {
  const std::string LShort = ShortName(FTour / "panorama-viewer.html");
  if (LShort.empty()) GTEST_SKIP() << "This volume gives files no short names.";
  EXPECT_EQ(Ask(FPort, "/" + LShort).Status, 404) << LShort;
  EXPECT_EQ(Ask(FPort, "/panorama-viewer.html").Status, 200);
}

}  // namespace
