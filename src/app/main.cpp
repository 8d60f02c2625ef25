#include "CarbonStyle.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display the window toolkit would abort with a terse message of its own.
bool HasDisplay() {
  const char* LPlatform = std::getenv("QT_QPA_PLATFORM");
  if (LPlatform && *LPlatform) return true;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Lumaris shows a window, but no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Start it from a desktop session, or under a virtual display: xvfb-run -a %s\n",
                 argv[0]);
    return 1;
  }
  QApplication LApplication(argc, argv);
  TrySetStyle(LApplication, QStringLiteral("Carbon"));
  QApplication::setApplicationName(QStringLiteral("Лумарис"));
  TfrmServerForm LForm;
  LForm.show();
  return LApplication.exec();
}
