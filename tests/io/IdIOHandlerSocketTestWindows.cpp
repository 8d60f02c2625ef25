#include "io/IdException.h"
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "rtl/Streams.h"
#include "rtl/StringWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <winsock2.h>
#include <windows.h>

namespace {

std::string Pattern(std::size_t ASize) {
  std::string L(ASize, '\0');
  for (std::size_t I = 0; I < ASize; ++I) L[I] = static_cast<char>(I * 7 + I / 251);
  return L;
}

// A handler with an accepted connection from a raw Winsock peer on 127.0.0.1, and a
// file of 3 MB under a non-Latin name.
class IdIOHandlerSocketWindows : public ::testing::Test {
protected:
  void SetUp() override {
    FListener.SetIP(u"127.0.0.1");
    FListener.AllocateSocket();
    FListener.Bind();
    FListener.Listen(1);
    FPeer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(FPeer, INVALID_SOCKET);
    sockaddr_in LAddress{};
    LAddress.sin_family = AF_INET;
    LAddress.sin_port = htons(FListener.Port());
    LAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(FPeer, reinterpret_cast<sockaddr*>(&LAddress), sizeof LAddress), 0);
    FHandler.Open();
    ASSERT_TRUE(FHandler.Binding()->Accept(FListener));
    FHandler.AfterAccept();

    wchar_t LFolder[MAX_PATH + 1];
    const DWORD LLength = GetTempPathW(MAX_PATH + 1, LFolder);
    FFileName = FromWide(LFolder, LLength) + u"панорама-" + Utf8ToString(std::to_string(GetCurrentProcessId())) + u".jpg";
    FContent = Pattern(3 * 1024 * 1024 + 17);
    TFileStream LOut(FFileName, fmCreate);
    LOut.WriteBuffer(FContent.data(), static_cast<std::int64_t>(FContent.size()));
  }
  void TearDown() override {
    if (FPeer != INVALID_SOCKET) ::closesocket(FPeer);
    DeleteFileW(WideText(FFileName));
  }

  // Reads until ACount bytes came, the handler's side closed, or the receive timed out.
  std::string PeerReceive(std::size_t ACount) {
    const DWORD LTimeoutMs = 30000;
    ::setsockopt(FPeer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&LTimeoutMs), sizeof LTimeoutMs);
    std::string LResult;
    char LBlock[65536];
    while (LResult.size() < ACount) {
      const int LCount = ::recv(FPeer, LBlock, static_cast<int>(std::min(sizeof LBlock, ACount - LResult.size())), 0);
      if (LCount <= 0) break;
      LResult.append(LBlock, static_cast<std::size_t>(LCount));
    }
    return LResult;
  }

  TIdSocketHandle FListener;
  TIdIOHandlerStack FHandler;
  SOCKET FPeer = INVALID_SOCKET;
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

  const linger LLinger{1, 0};
  ::setsockopt(FPeer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&LLinger), sizeof LLinger);
  ::closesocket(FPeer);
  FPeer = INVALID_SOCKET;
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
