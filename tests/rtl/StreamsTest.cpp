#include "rtl/FileUtils.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TIdBytes Pattern(std::size_t ASize) {
  TIdBytes L(ASize);
  for (std::size_t I = 0; I < ASize; ++I) L[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
  return L;
}

TIdBytes Contents(TMemoryStream& AStream) {
  return TIdBytes(AStream.Memory(), AStream.Memory() + AStream.Size());
}

// A fresh folder under the system's temporary folder, removed at the end.
class TTempDir {
public:
  TTempDir() {
    std::string LTemplate = std::filesystem::temp_directory_path() / "lumaris-rtl-XXXXXX";
    FPath = mkdtemp(LTemplate.data());
  }
  ~TTempDir() {
    std::error_code LError;
    std::filesystem::remove_all(FPath, LError);
  }
  String Path() const { return Utf8ToString(FPath.string()); }
  String Path(const char* AName) const { return Utf8ToString((FPath / AName).string()); }

private:
  std::filesystem::path FPath;
};

String ExceptionMessage(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& E) {
    return E.Message();
  }
  return u"(nothing raised)";
}

}  // namespace

TEST(StreamsTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream L;
  const TIdBytes LData = Pattern(10);
  EXPECT_EQ(L.WriteBytes(LData, 0, 10), 10);
  EXPECT_EQ(L.Size(), 10);
  EXPECT_EQ(L.Position(), 10);
  EXPECT_EQ(L.Seek(-4, soEnd), 6);
  TIdBytes LRead(10, 0xEE);
  EXPECT_EQ(L.ReadBytes(LRead, 2, 8), 4);  // only 4 left
  EXPECT_EQ(TIdBytes(LRead.begin() + 2, LRead.begin() + 6), TIdBytes(LData.begin() + 6, LData.end()));
  EXPECT_EQ(L.Read(LRead.data(), 1), 0);
  EXPECT_EQ(L.Seek(-3, soCurrent), 7);
  EXPECT_THROW(L.Seek(-1, soBeginning), EStreamError);
  EXPECT_EQ(L.Position(), 7);
  EXPECT_THROW(L.ReadBytes(LRead, 7, 4), EStreamError);  // range outside the buffer
}

TEST(StreamsTest, MemoryStreamGrowsOverAGapAndShrinks) {
  TMemoryStream L;
  L.SetPosition(5);
  EXPECT_EQ(L.Size(), 0);
  const std::uint8_t LByte = 0xAB;
  L.WriteBuffer(&LByte, 1);
  EXPECT_EQ(Contents(L), (TIdBytes{0, 0, 0, 0, 0, 0xAB}));
  L.SetSize(3);
  EXPECT_EQ(L.Position(), 3);
  L.SetSize(4);
  EXPECT_EQ(Contents(L), (TIdBytes{0, 0, 0, 0}));
  L.Clear();
  EXPECT_EQ(L.Size(), 0);
  EXPECT_EQ(L.Position(), 0);
}

TEST(StreamsTest, ShortTransfersRaiseReadError) {
  TMemoryStream L;
  const TIdBytes LData = Pattern(3);
  L.WriteBuffer(LData.data(), 3);
  L.SetPosition(1);
  TIdBytes LOut(3);
  EXPECT_EQ(ExceptionMessage([&] { L.ReadBuffer(LOut.data(), 3); }), u"Stream read error");
  L.SetPosition(0);
  L.ReadBuffer(LOut.data(), 3);
  EXPECT_EQ(LOut, LData);
}

TEST(StreamsTest, CopyFromTakesTheWholeSourceOrACount) {
  const TIdBytes LData = Pattern(200000);  // several copy blocks
  TMemoryStream LSource;
  LSource.WriteBuffer(LData.data(), static_cast<std::int64_t>(LData.size()));  // now at the end
  TMemoryStream LWhole;
  EXPECT_EQ(LWhole.CopyFrom(&LSource, 0), 200000);
  EXPECT_EQ(Contents(LWhole), LData);

  LSource.SetPosition(150000);
  TMemoryStream LPart;
  EXPECT_EQ(LPart.CopyFrom(&LSource, 50000), 50000);
  EXPECT_EQ(Contents(LPart), TIdBytes(LData.begin() + 150000, LData.end()));

  LSource.SetPosition(199999);
  EXPECT_THROW(LPart.CopyFrom(&LSource, 2), EReadError);
}

TEST(StreamsTest, FileStreamWritesAndReadsBack) {
  TTempDir LDir;
  const TIdBytes LData = Pattern(70000);
  {
    TFileStream LOut(LDir.Path("f.bin"), fmCreate);
    LOut.WriteBuffer(LData.data(), static_cast<std::int64_t>(LData.size()));
    EXPECT_EQ(LOut.Size(), 70000);
  }
  TFileStream LIn(LDir.Path("f.bin"), fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(LIn.FileName(), LDir.Path("f.bin"));
  struct stat LStat {};
  ASSERT_EQ(fstat(LIn.Handle(), &LStat), 0);
  EXPECT_EQ(LStat.st_size, 70000);
  EXPECT_EQ(LIn.Size(), 70000);
  TMemoryStream LCopy;
  LIn.SetPosition(70000);
  LCopy.CopyFrom(&LIn, 0);
  EXPECT_EQ(Contents(LCopy), LData);
  EXPECT_EQ(LIn.Seek(-10, soEnd), 69990);
  TIdBytes LTail(20);
  EXPECT_EQ(LIn.ReadBytes(LTail, 0, 20), 10);
  EXPECT_THROW(LIn.WriteBuffer(LData.data(), 1), EWriteError);  // opened read-only
}

TEST(StreamsTest, FileStreamOpenErrorsNameTheFullFileAndTheReason) {
  TTempDir LDir;
  // Relative names and ".." are expanded to the full name in the message.
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path("sub/../missing.htm"), fmOpenRead); }),
            u"Cannot open file \"" + LDir.Path("missing.htm") + u"\". No such file or directory");
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(u"no-such-file.htm", fmOpenRead); }),
            u"Cannot open file \"" + ExpandFileName(u"no-such-file.htm") + u"\". No such file or directory");
  EXPECT_EQ(ExpandFileName(u"no-such-file.htm"),
            Utf8ToString((std::filesystem::current_path() / "no-such-file.htm").string()));
  EXPECT_THROW(TFileStream(LDir.Path(), fmOpenRead), EFOpenError);
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path("."), fmOpenRead); }),
            u"Cannot open file \"" + LDir.Path() + u"\". Is a directory");
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path("none/new.bin"), fmCreate); }),
            u"Cannot create file \"" + LDir.Path("none/new.bin") + u"\". No such file or directory");
  EXPECT_THROW(TFileStream(LDir.Path("none/new.bin"), fmCreate), EFCreateError);
}

TEST(StreamsTest, UnreadableFileRaisesPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TTempDir LDir;
  { TFileStream LOut(LDir.Path("secret"), fmCreate); }
  ASSERT_EQ(chmod(StringToUtf8(LDir.Path("secret")).c_str(), 0), 0);
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path("secret"), fmOpenRead); }),
            u"Cannot open file \"" + LDir.Path("secret") + u"\". Permission denied");
}

TEST(StreamsTest, OpeningARegularFileMeasuresItOrFindsNone) {
  TTempDir LDir;
  const TIdBytes LData = Pattern(5000);
  {
    TFileStream LOut(LDir.Path("f.bin"), fmCreate);
    LOut.WriteBuffer(LData.data(), static_cast<std::int64_t>(LData.size()));
  }
  ASSERT_EQ(mkfifo(StringToUtf8(LDir.Path("pipe")).c_str(), 0644), 0);
  std::unique_ptr<TFileStream> LIn = TFileStream::OpenRegularFile(LDir.Path("sub/../f.bin"));
  ASSERT_NE(LIn, nullptr);
  EXPECT_EQ(LIn->FileName(), LDir.Path("f.bin"));
  EXPECT_EQ(LIn->Size(), 5000);
  TMemoryStream LCopy;
  LCopy.CopyFrom(LIn.get(), 0);
  EXPECT_EQ(Contents(LCopy), LData);
  // Rewinding after a read goes back to the start for real.
  LIn->SetPosition(0);
  TIdBytes LHead(4);
  EXPECT_EQ(LIn->ReadBytes(LHead, 0, 4), 4);
  EXPECT_EQ(LHead, TIdBytes(LData.begin(), LData.begin() + 4));
  for (const char* LName : {"missing", "pipe", ".", "f.bin/x"}) {
    EXPECT_EQ(TFileStream::OpenRegularFile(LDir.Path(LName)), nullptr) << LName;
  }
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(StringToUtf8(LDir.Path("f.bin")).c_str(), 0), 0);
    EXPECT_EQ(ExceptionMessage([&] { TFileStream::OpenRegularFile(LDir.Path("f.bin")); }),
              u"Cannot open file \"" + LDir.Path("f.bin") + u"\". Permission denied");
  }
}

// A file stream starts at position 0; moving through the handle given out is seen after.
TEST(StreamsTest, FileStreamPositionFollowsItsHandle) {
  TTempDir LDir;
  {
    TFileStream LOut(LDir.Path("f.bin"), fmCreate);
    EXPECT_EQ(LOut.Position(), 0);
    LOut.WriteBuffer("abcdef", 6);
    EXPECT_EQ(LOut.Position(), 6);
    LOut.SetPosition(0);
    EXPECT_EQ(LOut.Position(), 0);
  }
  TFileStream LIn(LDir.Path("f.bin"), fmOpenRead);
  ASSERT_EQ(lseek(LIn.Handle(), 4, SEEK_SET), 4);
  EXPECT_EQ(LIn.Position(), 4);
  LIn.SetPosition(0);
  char LFirst = 0;
  EXPECT_EQ(LIn.Read(&LFirst, 1), 1);
  EXPECT_EQ(LFirst, 'a');
}

TEST(StreamsTest, FileQueries) {
  TTempDir LDir;
  { TFileStream LOut(LDir.Path("a.htm"), fmCreate); }
  EXPECT_TRUE(FileExists(LDir.Path("a.htm")));
  EXPECT_FALSE(FileExists(LDir.Path()));
  EXPECT_FALSE(FileExists(LDir.Path("b.htm")));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_TRUE(DirectoryExists(LDir.Path()));
  EXPECT_FALSE(DirectoryExists(LDir.Path("a.htm")));
  EXPECT_EQ(ExpandFileName(u"/a/./b/../c"), u"/a/c");
}

TEST(StreamsTest, FolderListingLeavesOutFoldersAndDanglingLinks) {
  TTempDir LDir;
  { TFileStream LOut(LDir.Path("tour.html"), fmCreate); }
  std::filesystem::create_directory(StringToUtf8(LDir.Path("pages.html")));
  std::filesystem::create_symlink("tour.html", StringToUtf8(LDir.Path("start.HTML")));
  std::filesystem::create_symlink("missing.html", StringToUtf8(LDir.Path("gone.html")));
  std::vector<String> LNames = FileNamesInFolder(LDir.Path());
  std::sort(LNames.begin(), LNames.end());
  EXPECT_EQ(LNames, (std::vector<String>{u"start.HTML", u"tour.html"}));
  // With or without the closing separator; a folder that is not there lists nothing.
  EXPECT_EQ(FileNamesInFolder(LDir.Path() + u"/").size(), 2u);
  EXPECT_TRUE(FileNamesInFolder(LDir.Path("none")).empty());
}
