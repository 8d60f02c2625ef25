#pragma once
// What the window tests share: a stand-in for the system's browser and tour folders on disk.
#include "rtl/String.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>

// Stands in for the system's browser: records every address handed over.
class TUrlRecorder : public QObject {
  Q_OBJECT

public:
  QStringList Opened;

public slots:
  void Open(const QUrl& AUrl) { Opened << AUrl.toString(QUrl::PrettyDecoded); }
};

inline void WriteFile(const QString& APath, const QByteArray& AContent = "<html></html>") {
  QFile LFile(APath);
  QVERIFY(LFile.open(QIODevice::WriteOnly));
  LFile.write(AContent);
}

inline String ToString(const QString& AText) {
  return String(reinterpret_cast<const char16_t*>(AText.utf16()), static_cast<std::size_t>(AText.size()));
}
