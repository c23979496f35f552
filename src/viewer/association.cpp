/*
 * Registers the program as the opener of .pgn files for the current user. On Linux it installs the
 * icon, writes a desktop entry built by DesktopEntryText, rewrites mimeapps.list through
 * WithDefaultApplication only on a first run or when HasDefaultApplication finds no PGN default,
 * and then runs update-desktop-database on the applications folder. On Windows it writes a class
 * with two verbs under HKCU\Software\Classes and notifies the shell. RegisterPgnAssociation is the
 * entry point and does nothing while SystemEntryExists finds an installed entry. The three text
 * functions work only on strings; the file and registry writes stay in the helpers of the
 * anonymous namespace.
 */
#include "viewer/association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "convert/product.h"

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

namespace quorvel {

namespace {

// The desktop entry's Comment and the description of the Windows class.
const QString TypeName = QStringLiteral("Portable Game Notation (Chess Database)");
// Both types go into MimeType= and each gets a default in mimeapps.list; they are also the keys
// WithDefaultApplication removes and HasDefaultApplication looks for.
const QStringList PgnTypes = {QStringLiteral("application/vnd.chess-pgn"),
                              QStringLiteral("application/x-chess-pgn")};

#ifdef Q_OS_WIN
// The shell verb's text (Windows only).
QString OpenWithText() {
  return QStringLiteral("Open with ") + QString::fromLatin1(ProductName);
}
#endif

// The file name written under the applications folder, and the value mimeapps.list points each PGN
// type at.
QString DesktopFileName() {
  return QString::fromLatin1(AssociationId) + QStringLiteral(".desktop");
}

// The program path as one quoted argument of an Exec line: the quoting rules of
// Exec first, then those of a desktop entry string, then "%" doubled.
QString ExecQuoted(const QString& path) {
  QString quoted;
  for (const QChar c : path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  // Second layer: a desktop entry string reads "\\" as one backslash, so every backslash,
  // including those added above, is doubled, and "/a\$b" becomes "/a\\$b".
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // In Exec a "%" begins a field code such as %f, so a literal one is written "%%": /x%y gives
  // "/x%%y".
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return quoted;
}

// A line whose first non-blank character is "[" starts a new group.
bool IsGroupLine(const QString& line) {
  return line.trimmed().startsWith(QLatin1Char('['));
}

// The trimmed text before the first "="; a line with no "=" gives the whole trimmed line.
QString KeyOf(const QString& line) {
  return line.section(QLatin1Char('='), 0, 0).trimmed();
}

bool WriteText(const QString& path, const QString& text) {
  // QSaveFile writes into a temporary file and replaces the target only on commit, so a failed or
  // short write leaves the old file as it was.
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

#ifndef Q_OS_WIN
// Our icon in the user's icon theme, for the desktop entry and file managers.
void InstallIcon() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // With no generic data folder named, no icon is installed.
  if (data.isEmpty()) return;
  const QString folder = QDir(data).filePath(QStringLiteral("icons/hicolor/scalable/apps"));
  const QString path = QDir(folder).filePath(QString::fromLatin1(AppId) + QStringLiteral(".svg"));
  QFile source(QStringLiteral(":/icons/quorvel.svg"));
  if (!source.open(QIODevice::ReadOnly)) return;
  const QByteArray icon = source.readAll();
  QFile current(path);
  // The icon is rewritten only when its bytes differ from the resource, so an unchanged icon is
  // not written again on each start.
  if (current.open(QIODevice::ReadOnly) && current.readAll() == icon) return;
  current.close();
  QSaveFile file(path);
  if (QDir().mkpath(folder) && file.open(QIODevice::WriteOnly)) {
    file.write(icon);
    file.commit();
  }
}

void RegisterDesktopEntry(const QString& programPath, bool firstRun) {
  // A line break in the path would split the Exec line and add lines of its own to the entry, so
  // such a path registers nothing.
  if (programPath.contains(QLatin1Char('\n')) || programPath.contains(QLatin1Char('\r'))) return;
  const QString applications =
      QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Both folders are needed; when either is unnamed, nothing at all is written.
  if (applications.isEmpty() || config.isEmpty()) return;
  InstallIcon();
  if (QDir().mkpath(applications))
    WriteText(QDir(applications).filePath(DesktopFileName()), DesktopEntryText(programPath));

  const QString mimeapps = QDir(config).filePath(QStringLiteral("mimeapps.list"));
  QFile current(mimeapps);
  QString text;
  // A missing or unreadable mimeapps.list reads as empty text, which then gets a new group of its
  // own.
  if (current.open(QIODevice::ReadOnly)) text = QString::fromUtf8(current.readAll());
  current.close();
  // An existing choice of default is kept: the file is rewritten only on a first run or when
  // neither PGN type has a default yet.
  if ((firstRun || !HasDefaultApplication(text)) && QDir().mkpath(config))
    WriteText(mimeapps, WithDefaultApplication(text));

  const QString update = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  // Started detached and not waited for; when the tool is not found, no refresh happens.
  if (!update.isEmpty()) QProcess::startDetached(update, {applications});
}
#else
void RegisterClasses(const QString& programPath, bool firstRun) {
  QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"),
                    QSettings::NativeFormat);
  // Outside a first run, an existing .pgn default, whatever program it names, is left alone.
  if (!firstRun && !classes.value(QStringLiteral(".pgn/Default")).toString().isEmpty()) return;
  const QString id = QString::fromLatin1(AssociationId);
  const QString program = QDir::toNativeSeparators(programPath);
  const QString quotedProgram = QLatin1Char('"') + program + QLatin1Char('"');
  const QString verb = QStringLiteral("openWith") + id;
  const QString shell = id + QStringLiteral("/shell/");
  // .pgn points at the class id. The class holds the type name, the program as icon, and the
  // openWith verb as default, which passes "/d" before the file as the desktop entry's main Exec
  // line does; the plain "open" verb passes the file alone.
  classes.setValue(QStringLiteral(".pgn/Default"), id);
  classes.setValue(id + QStringLiteral("/Default"), TypeName);
  classes.setValue(id + QStringLiteral("/DefaultIcon/Default"), program);
  classes.setValue(shell + QStringLiteral("Default"), verb);
  classes.setValue(shell + QStringLiteral("open/command/Default"),
                   quotedProgram + QStringLiteral(" \"%1\""));
  classes.setValue(shell + verb + QStringLiteral("/Default"), OpenWithText());
  classes.setValue(shell + verb + QStringLiteral("/command/Default"),
                   quotedProgram + QStringLiteral(" /d \"%1\""));
  classes.sync();
  // Tells the shell that associations changed, so new icons and verbs are used without a new
  // logon.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
#endif

}  // namespace

QString DesktopEntryText(const QString& programPath) {
  // The main Exec line runs the program with "/d" before the file; the "open" action runs it
  // without, matching the two verbs written on Windows.
  const QString program = ExecQuoted(programPath);
  const QStringList lines = {
      QStringLiteral("[Desktop Entry]"),
      QStringLiteral("Type=Application"),
      QStringLiteral("Name=") + QString::fromLatin1(ProductName),
      QStringLiteral("GenericName=Chess game viewer"),
      QStringLiteral("Comment=") + TypeName,
      QStringLiteral("Exec=") + program + QStringLiteral(" /d %f"),
      QStringLiteral("Icon=") + QString::fromLatin1(AppId),
      QStringLiteral("Terminal=false"),
      QStringLiteral("Categories=Game;BoardGame;"),
      QStringLiteral("MimeType=") + PgnTypes.join(QLatin1Char(';')) + QLatin1Char(';'),
      QStringLiteral("Actions=open;"),
      QString(),
      QStringLiteral("[Desktop Action open]"),
      QStringLiteral("Name=Open"),
      QStringLiteral("Exec=") + program + QStringLiteral(" %f"),
  };
  // The empty QString in the list becomes the blank line between the two groups; the text ends in
  // one "\n".
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString WithDefaultApplication(const QString& mimeappsText) {
  const QString group = QStringLiteral("[Default Applications]");
  QStringList lines = mimeappsText.split(QLatin1Char('\n'));
  // Text that ends in "\n" splits into a last empty item; it is dropped so that the join below
  // adds only one final newline.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QStringList wanted;
  for (const QString& type : PgnTypes)
    wanted << type + QLatin1Char('=') + DesktopFileName() + QLatin1Char(';');

  // Set to the line after the group header, then moved past each non-blank line of the group, so
  // new lines go after its last entry and before any blank lines that precede the next group.
  qsizetype at = -1;  // where the group's own lines end
  bool inGroup = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i];
    if (IsGroupLine(line)) {
      // Every header resets inGroup, so only lines under [Default Applications] are edited; when
      // that group appears twice, at ends inside the last one.
      inGroup = line.trimmed() == group;
      if (inGroup) at = i + 1;
      continue;
    }
    if (!inGroup) continue;
    if (PgnTypes.contains(KeyOf(line))) {
      // Lines for either PGN type are removed, and i is stepped back so the next line is not
      // skipped; removal happens at or after at, so at stays valid.
      lines.removeAt(i--);
      continue;
    }
    if (!line.trimmed().isEmpty()) at = i + 1;
  }
  // With no group found, it is appended at the end after a blank line unless the text already ends
  // in one. For an empty text the result is the header followed by one line per type, each ending
  // in the desktop file name and ";".
  if (at < 0) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
    lines << group;
    at = lines.size();
  }
  // Both lines go in at at, in PgnTypes order.
  for (qsizetype i = 0; i < wanted.size(); ++i) lines.insert(at + i, wanted[i]);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool HasDefaultApplication(const QString& mimeappsText) {
  // True as soon as either type has a non-empty value in [Default Applications], whatever program
  // it names; "application/x-chess-pgn=" with nothing after it counts as unset.
  bool inGroup = false;
  for (const QString& line : mimeappsText.split(QLatin1Char('\n'))) {
    if (IsGroupLine(line))
      inGroup = line.trimmed() == QLatin1String("[Default Applications]");
    else if (inGroup && PgnTypes.contains(KeyOf(line)) &&
             !line.section(QLatin1Char('='), 1).trimmed().isEmpty())
      return true;
  }
  return false;
}

bool SystemEntryExists() {
  const QString name = QString::fromLatin1(AppId) + QStringLiteral(".desktop");
  // The user's own writable applications folder is left out, so a desktop entry there is not taken
  // for an installed package's entry.
  const QString own = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    if (folder != own && QFileInfo(QDir(folder).filePath(name)).isFile()) return true;
  }
  return false;
}

void RegisterPgnAssociation(const QString& programPath, bool firstRun) {
  // While such an entry exists, nothing is registered on either platform, the icon included.
  if (SystemEntryExists()) return;
#ifdef Q_OS_WIN
  RegisterClasses(programPath, firstRun);
#else
  RegisterDesktopEntry(programPath, firstRun);
#endif
}

}  // namespace quorvel
