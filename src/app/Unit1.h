#pragma once
#include "app/RzLauncher.h"
#include "rtl/String.h"

#include <QWidget>

#include <memory>

class QCommandLinkButton;
class QPlainTextEdit;
class TIdHTTPServer;

// The program's only window: a log of what start-up found and one button that starts the
// server and opens the tour in the default browser.
class TfrmServerForm : public QWidget {
  Q_OBJECT

public:
  // AProgramFolder: where the tour lives: the folder given on the command line, else the
  // program's own folder.
  explicit TfrmServerForm(const String& AProgramFolder = ProgramFolder(), QWidget* AParent = nullptr);
  ~TfrmServerForm() override;

  QCommandLinkButton* Button1() const { return FButton1; }
  QPlainTextEdit* Memo() const { return FMemo; }
  TIdHTTPServer& IdHTTPServer1() const { return *FIdHTTPServer1; }
  TRzLauncher& RzLauncher() { return FRzLauncher; }
  const String& TourFolder() const { return FTourFolder; }
  const String& TourPagePath() const { return FTourPagePath; }

  // The folder the program was started from, with its trailing separator.
  static String ProgramFolder();
  // The last "*.html" entry of the folder's listing that is not a folder; empty when none.
  static String FindTourPage(const String& AFolder);

  void FormCreate();
  void Button1Click();
  void FormDestroy();

private:
  void AddLogLine(const String& ALine);
  // Runs a handler of the window; what it raises goes to the standard error report.
  void RunHandler(void (TfrmServerForm::*AHandler)());

  QCommandLinkButton* FButton1 = nullptr;
  QPlainTextEdit* FMemo = nullptr;
  std::unique_ptr<TIdHTTPServer> FIdHTTPServer1;
  TRzLauncher FRzLauncher;
  String FProgramFolder;
  String FTourFolder;
  String FTourPagePath;
};
