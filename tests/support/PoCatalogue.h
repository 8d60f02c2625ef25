// SPDX-License-Identifier: Apache-2.0
#pragma once
// The translations of a PO catalogue of po/, read apart from the program's own build of them,
// so a test can hold the window's texts against what the translator wrote.
#include <map>
#include <string>

namespace support {

// Each message's translation, UTF-8, keyed by the message (its English text); the header and
// obsolete entries left out. Empty when the file cannot be read.
std::map<std::string, std::string> ReadPoCatalogue(const std::string& APath);

// The catalogue of ALanguage ("de", "pt_BR") in the sources' po/ folder; for "en", every
// message of the template, as itself.
std::map<std::string, std::string> SourceCatalogue(const std::string& ALanguage);

}  // namespace support
