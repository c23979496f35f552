#pragma once
// The viewer pages. They ship inside the executable as resources and are
// written beside the program when missing there; wherever the program folder
// lacks a page, the resource copy serves, so a read-only installation works.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "convert/product.h"

namespace quorvel {

QStringList PageNames();

// The folder of the running program file, with a trailing native separator.
QString GetProgramFolder();

// An installed program's folder of shared files (<prefix>/share/quorvel/ for
// <prefix>/bin/), with a trailing native separator; empty when it does not
// exist, as for a program run from its build folder.
QString GetSharedFolder();

// The program's copy of a page: the file beside the program, else the resource.
QByteArray PageBytes(const QString& programFolder, const QString& name);

// Writes every page missing from the program folder there, when it can.
// Returns false when one could not be written.
bool InstallPages(const QString& programFolder);

// Writes the program's copy of the page into folder when the folder's copy
// differs from it, or is missing and writeMissing is true. Returns false when
// a needed write failed.
bool RefreshPage(const QString& programFolder, const QString& folder, const QString& name,
                 bool writeMissing);

// Address of a page to show: the program folder's file, else the resource.
QUrl PageUrl(const QString& programFolder, const QString& name);

// The viewer over a games folder: file:///<folder>/quorvel_gui.html?xmlpath=<X>,
// X the games folder with "/" separators and a trailing "/", percent-encoded.
QUrl GuiPageUrl(const QString& pageFolder, const QString& gamesFolder);

}  // namespace quorvel
