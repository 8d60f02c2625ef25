// SPDX-License-Identifier: Apache-2.0
#include "app/CommandLine.h"

#include <filesystem>
#include <system_error>

namespace {

TCommandLine Failure(const std::string& AError) { return TCommandLine{caError, {}, AError}; }

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

// Paths go through char8_t, so UTF-8 is read as UTF-8 also where narrow paths take the
// system's code page.
std::filesystem::path PathOf(const std::string& AUtf8) { return std::u8string(AUtf8.begin(), AUtf8.end()); }

std::string Utf8Of(const std::filesystem::path& APath) {
  const std::u8string LText = APath.u8string();
  return std::string(LText.begin(), LText.end());
}

TCommandLine OpenFolder(const std::string& AFolder) {
  std::error_code LError;
  const std::filesystem::file_status LStatus = std::filesystem::status(PathOf(AFolder), LError);
  if (LStatus.type() == std::filesystem::file_type::not_found) {
    return Failure("The folder " + Quoted(AFolder) + " does not exist.");
  }
  if (LError) return Failure("The folder " + Quoted(AFolder) + " cannot be read: " + LError.message() + ".");
  if (!std::filesystem::is_directory(LStatus)) return Failure(Quoted(AFolder) + " is not a folder.");
  return TCommandLine{caOpen, Utf8Of(std::filesystem::absolute(PathOf(AFolder)).lexically_normal()), {}};
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& AArguments) {
  std::vector<std::string> LFolders;
  bool LOptionsEnded = false;
  for (const std::string& LArgument : AArguments) {
    if (LOptionsEnded || LArgument.empty() || LArgument[0] != '-' || LArgument == "-") {
      LFolders.push_back(LArgument);
    } else if (LArgument == "--") {
      LOptionsEnded = true;
    } else if (LArgument == "-h" || LArgument == "--help") {
      return TCommandLine{caHelp, {}, {}};
    } else if (LArgument == "--version") {
      return TCommandLine{caVersion, {}, {}};
    } else {
      return Failure("The option " + Quoted(LArgument) + " is unknown; lumaris --help lists the options.");
    }
  }
  if (LFolders.size() > 1) {
    return Failure("Only one folder can be opened, but " + Quoted(LFolders[0]) + " and " + Quoted(LFolders[1]) +
                   " were given.");
  }
  return LFolders.empty() ? TCommandLine{} : OpenFolder(LFolders[0]);
}

std::string UsageText() {
  return "Usage: lumaris [FOLDER]\n"
         "Shows the 360° virtual tour in FOLDER (without one, the folder the program was started\n"
         "from) in the default browser: the window's button starts a web server for the tour on this\n"
         "computer and opens the tour's start page.\n"
         "\n"
         "Options:\n"
         "  -h, --help  show this help and exit\n"
         "  --version   show the version and exit\n";
}

std::string VersionText() { return "Lumaris " LUMARIS_VERSION; }
