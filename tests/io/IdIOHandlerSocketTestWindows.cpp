// SPDX-License-Identifier: Apache-2.0
#include "io/IdException.h"
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "rtl/Streams.h"
#include "rtl/StringWindows.h"

#include "IOHandlerSocketTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <windows.h>

namespace {

std::string Pattern(std::size_t ASize) {
  std::string L(ASize, '\0');
  for (std::size_t I = 0; I < ASize; ++I) L[I] = static_cast<char>(I * 7 + I / 251);
  return L;
}

// A handler with an accepted connection from a plain socket peer on 127.0.0.1, and a
// file of 3 MB under a non-Latin name.
class IdIOHandlerSocketWindows : public TIOHandlerSocketFixture {
protected:
  void SetUp() override {
    TIOHandlerSocketFixture::SetUp();
    wchar_t LFolder[MAX_PATH + 1];
    const DWORD LLength = GetTempPathW(MAX_PATH + 1, LFolder);
    FFileName =
        FromWide(LFolder, LLength) + u"панорама-" + Utf8ToString(std::to_string(GetCurrentProcessId())) + u".jpg";
    FContent = Pattern(3 * 1024 * 1024 + 17);
    TFileStream LOut(FFileName, fmCreate);
    LOut.WriteBuffer(FContent.data(), static_cast<std::int64_t>(FContent.size()));
  }
  void TearDown() override {
    TIOHandlerSocketFixture::TearDown();
    DeleteFileW(WideText(FFileName));
  }

  String FFileName;
  std::string FContent;
};

}  // namespace

TEST_F(IdIOHandlerSocketWindows, WholeFilesAndFileStreamsArriveByteExact) {
  // Only the block-copy path reports write progress; TransmitFile bypasses it.
  int LWorkReports = 0;
  std::int64_t LReported = 0;
  FHandler.SetOnWork([&](TComponent*, TWorkMode, std::int64_t ACount) {
    ++LWorkReports;
    LReported = ACount;
  });
  for (const bool LTransferFile : {false, true}) {
    SCOPED_TRACE(LTransferFile);
    LWorkReports = 0;
    auto LReceived = std::async(std::launch::async, [&] { return PeerReceive(FContent.size()); });
    EXPECT_EQ(FHandler.WriteFile(FFileName, LTransferFile), static_cast<std::int64_t>(FContent.size()));
    EXPECT_TRUE(LReceived.get() == FContent);
    EXPECT_EQ(LWorkReports == 0, LTransferFile);
  }
  EXPECT_EQ(FHandler.WriteFile(FFileName + u".missing", true), 0);

  // A file stream goes out from its position to its end.
  TFileStream LStream(FFileName, fmOpenRead);
  LStream.SetPosition(1000);
  auto LTail = std::async(std::launch::async, [&] { return PeerReceive(FContent.size() - 1000); });
  FHandler.Write(&LStream, LStream.Size() - 1000);
  EXPECT_TRUE(LTail.get() == FContent.substr(1000));
  EXPECT_EQ(LStream.Position(), LStream.Size());
  EXPECT_EQ(LReported, static_cast<std::int64_t>(FContent.size()) - 1000);
}

TEST_F(IdIOHandlerSocketWindows, AFileStreamShorterThanAnnouncedOrAPeerThatHasGoneRaises) {
  TFileStream LStream(FFileName, fmOpenRead);
  LStream.SetPosition(LStream.Size() - 10);
  EXPECT_THROW(FHandler.Write(&LStream, 11), EIdNoDataToRead);

  ResetPeer();
  // Several rounds: the first may still fit in the socket's buffers.
  bool LRaised = false;
  for (int I = 0; I < 20 && !LRaised; ++I) {
    try {
      FHandler.WriteFile(FFileName, true);
    } catch (const EIdSocketError&) {
      LRaised = true;
    }
  }
  EXPECT_TRUE(LRaised);
}
