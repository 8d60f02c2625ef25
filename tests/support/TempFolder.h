// SPDX-License-Identifier: Apache-2.0
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it on scope
// exit.
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class TTempFolder {
public:
  // The folder's name starts with APrefix and ends in a random part.
  explicit TTempFolder(std::string_view APrefix = "lumaris-test");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Writes AContent to ARelative under the folder, making the folders on the way.
  std::filesystem::path Write(const std::filesystem::path& ARelative, std::string_view AContent) const;

private:
  std::filesystem::path FPath;
};

// A tour of real files in a fresh temporary folder: <temp>/lumaris-tour-*/tour with the tour's
// pages and pictures, and a secret beside it twice, in secret.txt and in tour-private/secret.txt
// (a folder whose name starts with the tour's), that no answer may ever carry.
class TTempTour {
public:
  static constexpr std::size_t TileSize = 100 * 1024;
  static constexpr std::size_t PanoramaSize = 4 * 1024 * 1024;
  static constexpr const char* SecretText = "LUMARIS-SECRET-6c1f0e9a-never-served";

  TTempTour();

  const std::filesystem::path& Folder() const { return FFolder; }
  std::size_t SizeOf(const std::string& ADocument) const;

private:
  TTempFolder FRoot;
  std::filesystem::path FFolder;
};

}  // namespace support
