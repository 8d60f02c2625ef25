#include "rtl/FileUtils.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool StatMode(const std::string& AFileName, mode_t& VMode) {
  struct stat LStat {};
  if (AFileName.empty() || ::stat(AFileName.c_str(), &LStat) != 0) return false;
  VMode = LStat.st_mode;
  return true;
}

}  // namespace

bool FileExists(const String& AFileName) {
  mode_t LMode = 0;
  return StatMode(StringToUtf8(AFileName), LMode) && S_ISREG(LMode);
}

bool DirectoryExists(const String& AFileName) {
  mode_t LMode = 0;
  return StatMode(StringToUtf8(AFileName), LMode) && S_ISDIR(LMode);
}

std::vector<String> FileNamesInFolder(const String& AFolder) {
  std::vector<String> LNames;
  std::string LFolder = StringToUtf8(AFolder.empty() ? String(u".") : AFolder);
  if (LFolder.back() != '/') LFolder += '/';
  DIR* LListing = opendir(LFolder.c_str());
  if (!LListing) return LNames;
  while (const dirent* LEntry = readdir(LListing)) {
    mode_t LMode = 0;
    if (!StatMode(LFolder + LEntry->d_name, LMode) || S_ISDIR(LMode)) continue;
    LNames.push_back(Utf8ToString(LEntry->d_name));
  }
  closedir(LListing);
  return LNames;
}
