// SPDX-License-Identifier: Apache-2.0
// The tour handler's Windows path rules behind a real server, asked over loopback: the names
// that Windows reads as other files are answered as missing, never with a byte from outside.
#include "http/IdHTTPServer.h"
#include "io/IdSocketHandle.h"
#include "app/tour/TourRequestHandler.h"
#include "app/tour/TourServer.h"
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
    SetUpTourServer(*FServer, {.Folder = reinterpret_cast<const char16_t*>(FTour.wstring().c_str())});
    StartTourServer(*FServer);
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

// A name no file system holds is missing before the system is asked: under wine a component
// of some 1,000 characters overflowed a system call and ended the program.
TEST_F(TourHandlerWindowsTest, AnOverlongComponentIsMissing) {
  const TAnswer LAnswer = Ask(FPort, "/" + std::string(1500, 'a') + "/index.html");
  EXPECT_EQ(LAnswer.Status, 404);
  EXPECT_EQ(LAnswer.Body, "<html>missing</html>");
  EXPECT_EQ(Ask(FPort, "/" + std::string(1500, 'a')).Status, 404);
}

// A file another program holds without sharing answers 500 with a built-in page: neither its
// path (the user's name is in it) nor the system's message leaves the computer.
TEST_F(TourHandlerWindowsTest, AFileLockedByAnotherProgramAnswersWithoutItsPath) {
  const HANDLE LLock = CreateFileW((FTour / "index.html").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(LLock, INVALID_HANDLE_VALUE);
  const TAnswer LAnswer = Ask(FPort, "/index.html");
  CloseHandle(LLock);
  EXPECT_EQ(LAnswer.Status, 500);
  EXPECT_EQ(LAnswer.Body,
            "<html><head><title>500 Internal Server Error</title></head><body><h1>500 Internal Server Error</h1>"
            "</body></html>\r\n");
  EXPECT_EQ(Ask(FPort, "/index.html").Body, "<html>start</html>");
}

// A tour in a drive's root comes as "T:" without its separator; started with another current
// folder on that drive ("Start in" of a shortcut), "T:" alone would name that folder.
TEST(TourRequestHandler, ADriveRootStaysTheRoot) {
  wchar_t LTemp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, LTemp), 0u);
  const fs::path LOther = fs::path(LTemp) / ("lumaris-start-in-" + std::to_string(std::random_device{}()));
  fs::create_directories(LOther);
  const fs::path LBefore = fs::current_path();
  fs::current_path(LOther);
  const String LDrive = reinterpret_cast<const char16_t*>(LOther.root_name().wstring().c_str());
  const String LFileName = DocumentToFileName(LDrive, u"/index.html");
  const bool LInside = IsInsideFolder(LDrive, LFileName);
  const bool LDotDotInside = IsInsideFolder(LDrive, LDrive + u"\\..\\index.html");
  fs::current_path(LBefore);
  fs::remove_all(LOther);
  EXPECT_TRUE(LFileName == LDrive + u"\\index.html");
  EXPECT_TRUE(LInside);
  EXPECT_TRUE(LDotDotInside);  // ".." stops at the root
  EXPECT_FALSE(IsInsideFolder(LDrive, u"Q:\\index.html"));
}

}  // namespace
