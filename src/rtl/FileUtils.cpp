#include "rtl/FileUtils.h"

#include <filesystem>

String ExpandFileName(const String& AFileName) {
  namespace fs = std::filesystem;
  std::error_code LError;
  fs::path LPath(StringToUtf8(AFileName));
  if (LPath.is_relative()) {
    const fs::path LCurrent = fs::current_path(LError);
    if (!LError) LPath = LCurrent / LPath;
  }
  std::string LResult = LPath.lexically_normal().string();
  // "/a/b/." normalises to "/a/b/"; a full file name ends without a separator.
  if (LResult.size() > 1 && LResult.back() == '/') LResult.pop_back();
  return Utf8ToString(LResult);
}
