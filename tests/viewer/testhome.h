#pragma once
// A test's own home: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a
// temporary folder for as long as the object lives, and settings land there.
// XDG_DATA_DIRS too, so an installed package's files stay out of sight.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

class TestHome {
 public:
  explicit TestHome(const QString& dataName = QStringLiteral("data")) {
    EXPECT_TRUE(dir_.isValid());
    data_ = dir_.filePath(dataName);
    config_ = dir_.filePath(QStringLiteral("config"));
    system_ = dir_.filePath(QStringLiteral("system"));
    QDir().mkpath(data_);
    QDir().mkpath(config_);
    QDir().mkpath(system_);
    // The MIME database stays: without it the web engine cannot tell an
    // HTML page from a download.
    QFile::link(QStringLiteral("/usr/share/mime"), system_ + QStringLiteral("/mime"));
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system_));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Data() const { return data_; }
  QString Config() const { return config_; }
  // The system's data folder (XDG_DATA_DIRS).
  QString System() const { return system_; }
  // The base folder the window uses under this home.
  QString Base() const { return data_ + QStringLiteral("/VYR Projects/Quorvel/1.00/"); }

 private:
  QTemporaryDir dir_;
  QString data_;
  QString config_;
  QString system_;
};

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder, relative path -> content; links are listed as "->".
inline QMap<QString, QByteArray> Snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString relative = QDir(folder).relativeFilePath(path);
    if (info.isSymLink())
      files[relative] = "-> " + QFile::encodeName(info.symLinkTarget());
    else if (info.isFile())
      files[relative] = ReadFile(path);
  }
  return files;
}
