#pragma once
// File-name and file-system queries.
#include "rtl/String.h"

// The absolute form of a file name: relative names are taken from the current folder,
// and "." and ".." components are resolved by name (links are not followed).
String ExpandFileName(const String& AFileName);
// True for an existing regular file (links followed); false for folders and the rest.
bool FileExists(const String& AFileName);
// True for an existing folder (links followed).
bool DirectoryExists(const String& AFileName);
