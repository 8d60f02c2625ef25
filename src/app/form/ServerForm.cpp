// SPDX-License-Identifier: Apache-2.0
#include "app/form/ServerForm.h"

#include "http/IdHTTPServer.h"
#include "io/IdException.h"
#include "io/IdSocketHandle.h"
#include "app/form/TourPlace.h"
#include "app/form/TourPort.h"
#include "app/shell/Messages.h"
#include "app/tour/TourRequestHandler.h"
#include "app/tour/TourServer.h"
#include "rtl/FileUtils.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// How many ports a press tries, the tour's own and the next ones, before it reports the last
// one taken: a second copy of the program on the same tour, or another program on the port.
constexpr int PortCandidates = 32;

String WithSeparator(String AFolder) {
  if (AFolder.empty()) return String(1, PathDelim);
  if (AFolder.back() != PathDelim) AFolder += PathDelim;
  return AFolder;
}

String FileNamePart(const String& APath) {
  const std::size_t LSeparator = APath.rfind(PathDelim);
  return LSeparator == String::npos ? APath : APath.substr(LSeparator + 1);
}

// Each folder once, with its separator, in the order given.
std::vector<String> DistinctFolders(const std::vector<String>& AFolders) {
  std::vector<String> LResult;
  for (const String& LFolder : AFolders) {
    const String LWith = WithSeparator(LFolder);
    if (std::find(LResult.begin(), LResult.end(), LWith) == LResult.end()) LResult.push_back(LWith);
  }
  return LResult;
}

String SetupWarningText(const TTourSetupWarning& AWarning) {
  switch (AWarning.Kind) {
    case TTourSetupWarning::swHeadersNameRefused:
      return Tr("Line %d of the tour's _headers file is skipped: the server sets %s itself.",
                {std::int64_t(AWarning.Line), AWarning.Text});
    case TTourSetupWarning::swHeadersFileUnreadable:
      return Tr("The tour's _headers file cannot be read: %s", {AWarning.Text});
    case TTourSetupWarning::swHeadersLineSkipped: break;
  }
  return Tr("Line %d of the tour's _headers file is skipped: %s", {std::int64_t(AWarning.Line), AWarning.Text});
}

// What a stop left behind, for the person who closed the window or stopped the serving: each
// request by what it asked for.
String StopTimeoutText(const TIdStopTimeout& AReport) {
  String LRequests;
  for (const TIdLeftConnection& LLeft : AReport.Connections) {
    LRequests += (LRequests.empty() ? u"" : u", ") + LLeft.Activity;
  }
  return Tr("Closing the server waited %d s for requests that had not ended; they are left to end with the program: %s",
            {std::int64_t((AReport.WaitedMs + 999) / 1000), LRequests});
}

}  // namespace

String Button1Caption(TButtonMode AMode) {
  return AMode == bmChooseFolder ? Tr("Choose the tour's folder…") : Tr("Open virtual tour");
}

String Button1Note(TButtonMode AMode) {
  return AMode == bmChooseFolder ? Tr("Pick the folder that holds the tour's start page")
                                 : Tr("Opens the virtual tour's page in your browser");
}

String TServerFormView::WayToChooseFolder() const { return Tr("Or choose the tour's folder with the button above."); }

void TServerFormView::AddFailureLine(const String& ALine) {
  AddLogLine(ALine);
  std::fputs(StringToUtf8(u"lumaris: " + ALine + u"\n").c_str(), stderr);
  std::fflush(stderr);
}

TServerForm::TServerForm(TServerFormView& AView, std::vector<String> AFolders, std::optional<std::uint16_t> APort)
    : FView(AView),
      FServerLog([&AView] { AView.LogLinesWaiting(); }),
      FIdHTTPServer1(std::make_unique<TIdServer<TIdHTTPServer>>(nullptr)),
      FFolders(DistinctFolders(AFolders)),
      FPort(APort) {
  FIdHTTPServer1->SetDefaultPort(0);
}

TServerForm::~TServerForm() = default;

String TServerForm::FindTourPage(const String& AFolder) {
  FView.ProcessEvents();
  const String LFolder = WithSeparator(AFolder);
  const String LPage = StartPageOf(FileNamesInFolder(LFolder));
  FView.ProcessEvents();
  return LPage.empty() ? String() : LFolder + LPage;
}

bool TServerForm::FindTourIn(const String& AFolder, bool ALookBelow) {
  FProgramFolder = AFolder;
  FFoundBelow.clear();
  FTourPagePath = FindTourPage(AFolder);
  if (!FTourPagePath.empty()) return true;
  if (!ALookBelow) return false;
  // A tour unpacked into a folder of its own, or kept beside the program in one.
  String LOnly;
  for (const String& LName : FolderNamesInFolder(AFolder)) {
    // Hidden folders (".git", ".cache") hold a tool's pages, never the tour.
    if (LName.starts_with(u'.') || FindTourPage(AFolder + LName).empty()) continue;
    if (!LOnly.empty()) return false;
    LOnly = LName;
  }
  if (LOnly.empty()) return false;
  FFoundBelow = AFolder;
  FProgramFolder = WithSeparator(AFolder + LOnly);
  FTourPagePath = FindTourPage(FProgramFolder);
  return true;
}

void TServerForm::FormCreate() {
  FLoggedPort = 0;
  FLaunched.reset();
  bool LFound = false;
  for (std::size_t I = 0; I < FFolders.size() && !LFound; ++I) LFound = FindTourIn(FFolders[I], I == 0);
  if (LFound) SetPort(FPort ? *FPort : TourPort(FProgramFolder.substr(0, FProgramFolder.size() - 1)));

  FView.AddLogLine(Tr("VR360° data folder: %s", {FProgramFolder}));
  if (LFound && FIdHTTPServer1->DefaultPort() != 0) {
    FView.AddLogLine(Tr("Server port: %d", {std::int64_t(FIdHTTPServer1->DefaultPort())}));
    FLoggedPort = FIdHTTPServer1->DefaultPort();
  }
  FView.AddLogLine(u"------------------------");
  if (LFound) {
    FView.AddLogLine(Tr("Found: %s", {FileNamePart(FTourPagePath)}));
    if (!FFoundBelow.empty()) {
      const String LSubfolder =
          FProgramFolder.substr(FFoundBelow.size(), FProgramFolder.size() - FFoundBelow.size() - 1);
      FView.AddLogLine(
          Tr("The start page is in the subfolder \"%s\", which is served as the tour's folder.", {LSubfolder}));
    }
    FView.SetButtonMode(bmOpenTour);
    return;
  }
  FView.AddLogLine(Tr("No HTML file was found. Make sure the file is in the folder this program was started from."));
  if (std::any_of(FFolders.begin(), FFolders.end(), IsInsideOpenedArchive)) {
    FView.AddLogLine(
        Tr("This folder is a temporary copy of a zip archive that was opened without being extracted. Extract the "
           "whole archive first (in Explorer: right-click it, \"Extract All…\"), then start Lumaris from the "
           "extracted folder."));
  }
  FView.AddLogLine(FView.WayToChooseFolder());
  FView.SetButtonMode(bmChooseFolder);
}

void TServerForm::Button1Click() {
  if (FTourPagePath.empty()) {
    ChooseTourFolder();
    return;
  }
  if (FTourFolder.empty()) {
    FTourFolder = FProgramFolder.substr(0, FProgramFolder.size() - 1);
  }
  // Only while inactive (the first press, or a press after a failed start): the running
  // server's connection threads read the handler.
  if (!FIdHTTPServer1->Active()) {
    SetUpTourServer(
        *FIdHTTPServer1,
        {.Folder = FTourFolder,
         .StartPage = FileNamePart(FTourPagePath),
         .OnSetupWarning =
             [this](const TTourSetupWarning& AWarning) { FView.AddFailureLine(SetupWarningText(AWarning)); },
         .OnMissingFile = [this](const String& ADocument,
                                 TFileLack ALack) { FServerLog.MissingFile(ADocument, ALack); },
         .OnConnectionFailure = [this](const String& AMessage) { FServerLog.ConnectionFailed(AMessage); },
         .OnStopTimeout = [this](const TIdStopTimeout& AReport) { FView.AddFailureLine(StopTimeoutText(AReport)); }});
    StartOnFreePort();
  }
  const std::uint16_t LPort = FIdHTTPServer1->Bindings().Items(0)->Port();
  if (LPort != FLoggedPort) LogBoundPort(LPort);
  FAddress = Format(u"http://localhost:%d/%s", {std::int64_t(LPort), FileNamePart(FTourPagePath)});
  const bool LLaunched = FView.OpenAddress(FAddress) == 0;
  LogAddress(LLaunched);
  // The window stays up when the browser could not be opened: it holds the address to type.
  if (LLaunched) FView.Minimize();
}

void TServerForm::ChooseTourFolder() {
  const String LChosen = FView.ChooseFolder(FProgramFolder);
  if (LChosen.empty()) return;
  FFolders = DistinctFolders({LChosen});
  FView.ClearLog();
  FormCreate();
}

void TServerForm::StartOnFreePort() {
  // A port given is that one alone; the tour's own gives way to the next candidates.
  const int LCandidates = FPort ? 1 : PortCandidates;
  for (int LTried = 1;; ++LTried) {
    try {
      StartTourServer(*FIdHTTPServer1);
      return;
    } catch (const EIdCouldNotBindSocket&) {
      if (LTried >= LCandidates) throw;
      SetPort(NextTourPort(FIdHTTPServer1->DefaultPort()));
    }
  }
}

void TServerForm::SetPort(std::uint16_t APort) {
  FIdHTTPServer1->SetDefaultPort(APort);
  TIdSocketHandles& LBindings = FIdHTTPServer1->Bindings();
  for (int I = 0; I < LBindings.Count(); ++I) LBindings.Items(I)->SetPort(APort);
}

void TServerForm::LogBoundPort(std::uint16_t APort) {
  if (FLoggedPort == 0) {
    // A port left to the system is known only now.
    FView.AddLogLine(Tr("Server port: %d", {std::int64_t(APort)}));
  } else {
    FView.AddLogLine(Tr("Port %d is in use by another program; the tour is served on port %d instead.",
                        {std::int64_t(FLoggedPort), std::int64_t(APort)}));
  }
  FLoggedPort = APort;
}

void TServerForm::LogAddress(bool ALaunched) {
  if (FLaunched == ALaunched) return;
  FLaunched = ALaunched;
  FView.AddLogLine(ALaunched ? Tr("The tour's address, to open it again in any browser on this computer:")
                             : Tr("The browser could not be opened. Start a web browser and type this address:"));
  FView.AddLogLine(FAddress);
}

void TServerForm::FormDestroy() { FIdHTTPServer1->SetActive(false); }

void TServerForm::RunHandler(void (TServerForm::*AHandler)()) {
  try {
    (this->*AHandler)();
  } catch (const std::exception& E) {
    // Also where a log or a test reads it: the box goes when it is closed.
    std::fprintf(stderr, "lumaris: %s\n", E.what());
    std::fflush(stderr);
    FView.ShowErrorReport(Utf8ToString(E.what()));
  }
}

void TServerForm::FlushLog() {
  for (const TServerLogLine& LLine : FServerLog.Take()) {
    if (LLine.IsFailure) {
      FView.AddFailureLine(LLine.Text);
    } else {
      FView.AddLogLine(LLine.Text);
    }
  }
}
