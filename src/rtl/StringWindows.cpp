// SPDX-License-Identifier: Apache-2.0
#include "rtl/StringWindows.h"

#include <windows.h>

// Looks up the system's text for an error code, or formats a numbered fallback when there is none,
// and trims the line end.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

String SysErrorMessage(int AErrorCode) {
  wchar_t* LText = nullptr;
  const DWORD LLength =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(AErrorCode), 0, reinterpret_cast<wchar_t*>(&LText), 0, nullptr);
  if (LLength == 0 || LText == nullptr) {
    return Format(u"System error %d.", {static_cast<std::int64_t>(AErrorCode)});
  }
  // The system's texts end with a line break.
  String LResult = FromWide(LText, LLength);
  // Must follow the copy into LResult, since LText is the buffer the system allocated for this
  // call.
  LocalFree(LText);
  while (!LResult.empty() && (LResult.back() == u'\n' || LResult.back() == u'\r' || LResult.back() == u' ')) {
    LResult.pop_back();
  }
  return LResult;
}
