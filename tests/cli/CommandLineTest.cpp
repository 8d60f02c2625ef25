// SPDX-License-Identifier: Apache-2.0
// The real program's command line, run as a process: help, version, and every argument error.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TRun {
  bool Finished = false;
  int ExitCode = -1;
  QString Output;
  QString Errors;
};

// Runs the program with AArguments in AFolder. AWithDisplay: with a display it could open a
// window on (Qt's offscreen one), which would keep it running past the deadline; without one
// it would stop at the no-display check.
TRun RunProgram(const QStringList& AArguments, const QString& AFolder, bool AWithDisplay) {
  QProcessEnvironment LEnvironment = QProcessEnvironment::systemEnvironment();
  for (const char* LName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) LEnvironment.remove(QLatin1String(LName));
  if (AWithDisplay) LEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess LProcess;
  LProcess.setProcessEnvironment(LEnvironment);
  LProcess.setWorkingDirectory(AFolder);
  LProcess.start(QStringLiteral(LUMARIS_PROGRAM), AArguments);
  TRun LRun;
  LRun.Finished = LProcess.waitForFinished(10000);
  if (!LRun.Finished) {
    LProcess.kill();
    LProcess.waitForFinished(10000);
    return LRun;
  }
  LRun.ExitCode = LProcess.exitStatus() == QProcess::NormalExit ? LProcess.exitCode() : -1;
  LRun.Output = QString::fromUtf8(LProcess.readAllStandardOutput());
  LRun.Errors = QString::fromUtf8(LProcess.readAllStandardError());
  return LRun;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QVERIFY(FFolder.isValid());
    QVERIFY(QDir(FFolder.path()).mkpath(QStringLiteral("tour one")));
    QVERIFY(QDir(FFolder.path()).mkpath(QStringLiteral("tour two")));
    QFile LFile(FFolder.filePath(QStringLiteral("index.html")));
    QVERIFY(LFile.open(QIODevice::WriteOnly));
  }

  void HelpAndVersionPrintAndEnd_data() {
    QTest::addColumn<QString>("Argument");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("help") << "--help"
                          << "Usage: lumaris [FOLDER]\n";
    QTest::newRow("short help") << "-h"
                                << "Usage: lumaris [FOLDER]\n";
    QTest::newRow("version") << "--version"
                             << "Lumaris " LUMARIS_VERSION "\n";
  }

  void HelpAndVersionPrintAndEnd() {
    QFETCH(QString, Argument);
    QFETCH(QString, Expected);
    const TRun LRun = RunProgram({Argument}, FFolder.path(), false);
    QVERIFY(LRun.Finished);
    QCOMPARE(LRun.ExitCode, 0);
    QVERIFY2(LRun.Output.startsWith(Expected), qPrintable(LRun.Output));
    QCOMPARE(LRun.Errors, QString());
  }

  // Each error is one line naming the problem, with exit code 2, before the display is even
  // looked at, and no window ever opens.
  void ArgumentErrorsEndAtOnceWithOneLine_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("missing folder") << QStringList{"no such tour"}
                                    << "lumaris: The folder \"no such tour\" does not exist.\n";
    QTest::newRow("a file") << QStringList{"index.html"} << "lumaris: \"index.html\" is not a folder.\n";
    QTest::newRow("two folders") << QStringList{"tour one", "tour two"}
                                 << "lumaris: Only one folder can be opened, but \"tour one\" and \"tour two\" were "
                                    "given.\n";
    QTest::newRow("unknown option") << QStringList{"--fullscreen"}
                                    << "lumaris: The option \"--fullscreen\" is unknown; lumaris --help lists the "
                                       "options.\n";
    QTest::newRow("unknown option after a folder")
        << QStringList{"tour one", "-x"}
        << "lumaris: The option \"-x\" is unknown; lumaris --help lists the options.\n";
    QTest::newRow("option-like folder after --")
        << QStringList{"--", "--help"} << "lumaris: The folder \"--help\" does not exist.\n";
  }

  void ArgumentErrorsEndAtOnceWithOneLine() {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Expected);
    for (const bool LWithDisplay : {false, true}) {
      const TRun LRun = RunProgram(Arguments, FFolder.path(), LWithDisplay);
      QVERIFY2(LRun.Finished, "the program did not end, so it opened its window");
      QCOMPARE(LRun.ExitCode, 2);
      QCOMPARE(LRun.Errors, Expected);
      QCOMPARE(LRun.Output, QString());
    }
  }

private:
  QTemporaryDir FFolder;
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
