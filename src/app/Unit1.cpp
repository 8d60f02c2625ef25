#include "app/Unit1.h"

#include "http/IdHTTPServer.h"
#include "app/ProgramFolder.h"
#include "app/TourServer.h"
#include "rtl/FileUtils.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>

#include <chrono>
#include <exception>
#include <random>

namespace {

QString ToQString(const String& AText) {
  return QString::fromUtf16(AText.data(), static_cast<qsizetype>(AText.size()));
}

String FileNamePart(const String& APath) {
  const std::size_t LSlash = APath.rfind(u'/');
  return LSlash == String::npos ? APath : APath.substr(LSlash + 1);
}

// A name the pattern "*.html" matches, letters in either case.
bool IsHtmlFileName(std::u16string_view AName) {
  constexpr std::u16string_view LSuffix = u".html";
  return AName.size() >= LSuffix.size() && SameText(AName.substr(AName.size() - LSuffix.size()), LSuffix);
}

QFont TahomaFont() {
  QFont LFont(QStringLiteral("Tahoma"));
  LFont.setPixelSize(11);
  return LFont;
}

}  // namespace

TfrmServerForm::TfrmServerForm(const String& AProgramFolder, QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FIdHTTPServer1(std::make_unique<TIdHTTPServer>(nullptr)),
      FProgramFolder(AProgramFolder) {
  if (FProgramFolder.empty() || FProgramFolder.back() != u'/') FProgramFolder += u'/';
  setWindowTitle(QStringLiteral("Лумарис"));
  setFont(TahomaFont());
  setFixedSize(429, 191);

  FButton1 = new QCommandLinkButton(QStringLiteral("Открыть виртуальный тур"),
                                    QStringLiteral("Открытие в браузере страницы виртуального тура"), this);
  FButton1->setObjectName(QStringLiteral("Button1"));
  FButton1->setGeometry(8, 8, 412, 55);
  connect(FButton1, &QCommandLinkButton::clicked, this, [this] { RunHandler(&TfrmServerForm::Button1Click); });

  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setGeometry(8, 69, 412, 100);
  FMemo->setReadOnly(true);
  FMemo->setFont(TahomaFont());
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabOrder(FButton1, FMemo);

  FIdHTTPServer1->SetDefaultPort(0);

  if (const QScreen* LScreen = QGuiApplication::primaryScreen()) {
    move(LScreen->availableGeometry().center() - rect().center());
  }
  RunHandler(&TfrmServerForm::FormCreate);
}

TfrmServerForm::~TfrmServerForm() { RunHandler(&TfrmServerForm::FormDestroy); }

String TfrmServerForm::ProgramFolder() {
  const QString LArgv0 = QCoreApplication::arguments().value(0);
  return Utf8ToString(ProgramFolderOf(LArgv0.toStdString(), QDir::currentPath().toStdString(),
                                      QCoreApplication::applicationDirPath().toStdString()));
}

String TfrmServerForm::FindTourPage(const String& AFolder) {
  QCoreApplication::processEvents();
  String LFolder = AFolder;
  if (!LFolder.empty() && LFolder.back() != u'/') LFolder += u'/';
  String LResult;
  for (const String& LName : FileNamesInFolder(LFolder)) {
    if (!IsHtmlFileName(LName)) continue;
    QCoreApplication::processEvents();
    LResult = LFolder + LName;
  }
  return LResult;
}

void TfrmServerForm::FormCreate() {
  std::mt19937 LRandom(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> LPorts(10000, 65535);
  FIdHTTPServer1->SetDefaultPort(static_cast<std::uint16_t>(LPorts(LRandom)));

  AddLogLine(u"Путь к VR360°-данным: " + FProgramFolder);
  AddLogLine(u"Порт сервера: " + IntToStr(FIdHTTPServer1->DefaultPort()));
  AddLogLine(u"------------------------");
  FTourPagePath = FindTourPage(FProgramFolder);
  if (FTourPagePath.empty()) {
    AddLogLine(u"HTML-файл не найден. Убедитесь, что файл находится в каталоге, с которого запущено данное "
               u"приложение.");
    FButton1->setEnabled(false);
  } else {
    AddLogLine(u"Найден: " + FileNamePart(FTourPagePath));
  }
}

void TfrmServerForm::Button1Click() {
  if (FTourFolder.empty()) {
    FTourFolder = FProgramFolder.substr(0, FProgramFolder.size() - 1);
  }
  // Only while inactive (the first press, or a press after a failed start): the running
  // server's connection threads read the handler.
  if (!FIdHTTPServer1->Active()) {
    SetUpTourServer(*FIdHTTPServer1, FTourFolder);
  }
  FIdHTTPServer1->SetActive(true);
  const String LAddress = Format(u"http://localhost:%d/%s",
                                 {std::int64_t(FIdHTTPServer1->DefaultPort()), FileNamePart(FTourPagePath)});
  FRzLauncher.SetFileName(ToQString(LAddress));
  FRzLauncher.Execute();
  showMinimized();
}

void TfrmServerForm::FormDestroy() { FIdHTTPServer1->SetActive(false); }

void TfrmServerForm::AddLogLine(const String& ALine) { FMemo->appendPlainText(ToQString(ALine)); }

void TfrmServerForm::RunHandler(void (TfrmServerForm::*AHandler)()) {
  try {
    (this->*AHandler)();
  } catch (const std::exception& E) {
    QMessageBox::critical(this, QApplication::applicationName(), QString::fromUtf8(E.what()));
  }
}
