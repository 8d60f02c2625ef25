// SPDX-License-Identifier: Apache-2.0
#include "support/TempFolder.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace support {

namespace {

// Bytes that cannot be mistaken for a page or for the secret.
std::string Pattern(std::size_t ASize) {
  std::string LBytes(ASize, '\0');
  for (std::size_t i = 0; i < ASize; ++i) {
    // Runs from 'a' to 'w' and starts over at index 23, so the content is the same in every run
    // and holds lower-case letters only.
    LBytes[i] = static_cast<char>('a' + i % 23);
  }
  return LBytes;
}

}  // namespace

TTempFolder::TTempFolder(std::string_view APrefix) {
  std::random_device LSeed;
  std::mt19937_64 LRandom(LSeed());
  const auto LBase = std::filesystem::temp_directory_path();
  for (int LTry = 0; LTry < 100; ++LTry) {
    const auto LCandidate = LBase / (std::string(APrefix) + "-" + std::to_string(LRandom()));
    // False means that the name is already taken, so another is tried and a folder is never shared
    // with its earlier owner. Other errors throw.
    if (std::filesystem::create_directory(LCandidate)) {
      FPath = LCandidate;
      return;
    }
  }
  throw std::runtime_error("No fresh temporary folder could be made in " + LBase.string() + ".");
}

TTempFolder::~TTempFolder() {
  std::error_code LIgnored;
  // The error_code overload is used because a destructor must not throw; what cannot be removed
  // stays behind.
  std::filesystem::remove_all(FPath, LIgnored);
}

std::filesystem::path TTempFolder::Write(const std::filesystem::path& ARelative, std::string_view AContent) const {
  const auto LFile = FPath / ARelative;
  std::filesystem::create_directories(LFile.parent_path());
  // Binary mode keeps each "\n" a single byte on Windows, so the size on disk equals that of
  // AContent. The temporary stream closes at the end of this statement, before the path is
  // returned.
  std::ofstream(LFile, std::ios::binary).write(AContent.data(), static_cast<std::streamsize>(AContent.size()));
  return LFile;
}

// FFolder is built from FRoot, so FRoot has to stay declared before it.
TTempTour::TTempTour() : FRoot("lumaris-tour"), FFolder(FRoot.Path() / "tour") {
  FRoot.Write("tour/index.html",
              "<!DOCTYPE html><html><body><h1>Tour</h1><script src=\"tour.js\"></script></body></html>\n");
  FRoot.Write("tour/404.htm", "<html><body>Not found in this tour.</body></html>\n");
  FRoot.Write("tour/501.htm", "<html><body>Not implemented here.</body></html>\n");
  FRoot.Write("tour/tour.js", "document.body.dataset.rendered = 'yes';\n");
  FRoot.Write("tour/img/tile.jpg", Pattern(TileSize));
  FRoot.Write("tour/panorama.jpg", Pattern(PanoramaSize));
  // Both secrets lie outside the tour folder. The name "tour-private" begins with "tour", so a
  // check that merely compares path prefixes would take it for part of the tour.
  FRoot.Write("secret.txt", SecretText);
  FRoot.Write("tour-private/secret.txt", SecretText);
}

std::size_t TTempTour::SizeOf(const std::string& ADocument) const {
  return static_cast<std::size_t>(std::filesystem::file_size(FFolder / ADocument));
}

}  // namespace support
