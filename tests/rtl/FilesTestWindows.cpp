// SPDX-License-Identifier: Apache-2.0
#include "rtl/FileUtils.h"
#include "rtl/Streams.h"
#include "rtl/StringWindows.h"

#include "StreamsTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <windows.h>

namespace {

// A fresh folder with a non-Latin name under the system's temporary folder, removed at the end.
class TTempDir {
public:
  // The process id keeps test runs that overlap out of each other's folder.
  TTempDir() {
    wchar_t LTemp[MAX_PATH + 1];
    const DWORD LLength = GetTempPathW(MAX_PATH + 1, LTemp);
    // GetTempPathW ends its path with a backslash, so the folder name follows directly.
    FPath = FromWide(LTemp, LLength) + u"lumaris-Туры-" + Utf8ToString(std::to_string(GetCurrentProcessId()));
    CreateDirectoryW(WideText(FPath), nullptr);
  }
  ~TTempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do. Streams declared after the folder object are closed before this runs, so their files can
    // be deleted.
    std::error_code LError;
    std::filesystem::remove_all(std::filesystem::path(FPath), LError);
  }
  const String& Path() const { return FPath; }
  String Path(const String& AName) const { return FPath + u"\\" + AName; }

private:
  String FPath;
};

// An editor's hold on a file: open for writing, letting others read and write.
HANDLE OpenAsEditor(const String& AFileName) {
  // Gives INVALID_HANDLE_VALUE if the file is missing or another opener's sharing forbids it. The
  // caller closes the handle.
  return CreateFileW(WideText(AFileName), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(FilesWindowsTest, WideNamesWriteReadListAndQuery) {
  TTempDir LDir;
  ASSERT_TRUE(DirectoryExists(LDir.Path()));
  ASSERT_TRUE(CreateDirectoryW(WideText(LDir.Path(u"Дом")), nullptr));
  const String LFile = LDir.Path(u"Дом\\панорама.jpg");
  const TIdBytes LData = Pattern(70000);
  {
    // The block ends the writing stream, and with it its hold on the file, before the file is
    // opened again.
    TFileStream LOut(LFile, fmCreate);
    LOut.WriteBuffer(LData.data(), static_cast<std::int64_t>(LData.size()));
  }
  // The folder x does not exist: the name is tidied as text, with forward slashes turned, before
  // the system sees it.
  TFileStream LIn(LDir.Path(u"Дом/./x/../панорама.jpg"), fmOpenRead);
  EXPECT_EQ(LIn.FileName(), LFile);
  EXPECT_EQ(LIn.Size(), 70000);
  TMemoryStream LCopy;
  // A count of 0 takes the whole source.
  LCopy.CopyFrom(&LIn, 0);
  EXPECT_EQ(Contents(LCopy), LData);
  EXPECT_EQ(LIn.Seek(-10, soEnd), 69990);
  EXPECT_THROW(LIn.WriteBuffer(LData.data(), 1), EWriteError);  // opened read-only

  EXPECT_TRUE(FileExists(LFile));
  EXPECT_FALSE(FileExists(LDir.Path(u"Дом")));
  EXPECT_TRUE(DirectoryExists(LDir.Path(u"Дом")));
  EXPECT_FALSE(FileExists(LDir.Path(u"нет.jpg")));
  EXPECT_FALSE(FileExists(u""));
  { TFileStream LOut(LDir.Path(u"a.htm"), fmCreate); }
  std::vector<String> LNames = FileNamesInFolder(LDir.Path());
  EXPECT_EQ(LNames, std::vector<String>{u"a.htm"});  // the folder Дом is left out
  EXPECT_EQ(FileNamesInFolder(LDir.Path(u"Дом")), std::vector<String>{u"панорама.jpg"});
}

TEST(FilesWindowsTest, AFileAnEditorHoldsOpenIsStillReadAndAnExclusiveOpenIsRefused) {
  TTempDir LDir;
  const String LFile = LDir.Path(u"index.htm");
  {
    TFileStream LOut(LFile, fmCreate);
    LOut.WriteBuffer("<html>", 6);
  }
  // From here on the file has an open writer, so a reader succeeds only if its own sharing mode
  // allows writing.
  const HANDLE LEditor = OpenAsEditor(LFile);
  ASSERT_NE(LEditor, INVALID_HANDLE_VALUE);
  {
    // No share flag is given, so this pins what a plain fmOpenRead tolerates.
    TFileStream LIn(LFile, fmOpenRead);
    EXPECT_EQ(LIn.Size(), 6);
  }
  // Exclusive sharing clashes with the access the editor already holds, and the system answers
  // with a sharing violation.
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LFile, fmOpenRead | fmShareExclusive); }),
            u"Cannot open file \"" + LFile + u"\". " + SysErrorMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(LEditor);
  // While the server reads the file, the editor can still open it to save.
  TFileStream LIn(LFile, fmOpenRead);
  // The editor asks for write access while LIn is open, so this fails if the reading stream denies
  // writers.
  const HANDLE LSaving = OpenAsEditor(LFile);
  EXPECT_NE(LSaving, INVALID_HANDLE_VALUE);
  CloseHandle(LSaving);
}

TEST(FilesWindowsTest, OpenErrorsNameTheFullFileAndTheSystemsReason) {
  TTempDir LDir;
  // The folder sub does not exist either, yet the message shows the tidied name and the reason is
  // the missing file, not a missing path.
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path(u"sub\\..\\missing.htm"), fmOpenRead); }),
            u"Cannot open file \"" + LDir.Path(u"missing.htm") + u"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
  // Here the parent folder is missing, which Windows reports as a path error, and creating has its
  // own wording.
  EXPECT_EQ(ExceptionMessage([&] { TFileStream(LDir.Path(u"none\\new.bin"), fmCreate); }),
            u"Cannot create file \"" + LDir.Path(u"none\\new.bin") + u"\". " + SysErrorMessage(ERROR_PATH_NOT_FOUND));
  EXPECT_THROW(TFileStream(LDir.Path(), fmOpenRead), EFOpenError);  // a folder is no file
  EXPECT_FALSE(SysErrorMessage(ERROR_FILE_NOT_FOUND).empty());
  // System messages can end in a line break, which would spoil the text they are appended to.
  EXPECT_NE(SysErrorMessage(ERROR_FILE_NOT_FOUND).back(), u'\n');
}
