// quorvel: the desktop viewer. Started with a PGN file as its last argument it
// converts that file; with "firstrun" it starts afresh.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

#include "convert/product.h"
#include "site/pages.h"
#include "viewer/form1.h"
#include "viewer/form_publish.h"

int main(int argc, char* argv[]) {
  // Only the last argument counts; this one needs no display.
  if (argc > 1 && std::strcmp(argv[argc - 1], "--version") == 0) {
    std::printf("quorvel %s\n", quorvel::ProductVersion);
    return 0;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromLatin1(quorvel::CompanyName));
  QApplication::setApplicationName(QString::fromLatin1(quorvel::ProductName));
  QApplication::setApplicationVersion(QString::fromLatin1(quorvel::ProductVersion));
  try {
    // An installed program's folder is the system's: the resources serve there.
    if (quorvel::GetSharedFolder().isEmpty()) quorvel::InstallPages(quorvel::GetProgramFolder());
    {
      TForm1 form(QApplication::arguments().mid(1));
      // Lives as long as the program; an upload goes on while it is closed.
      TFormPublish publish(&form, {[&form] { return form.GetWorkingFolder(); },
                                   [&form](const QString& text) { form.SetStatus(text); }});
      publish.SetPgnFileSource([&form] { return form.PgnFileName(); });
      form.SetPublishDialog(&publish);
      form.show();
      QApplication::exec();
    }
    THFTPJobs::WaitForWorkers(2000);  // an upload cut short lets its worker end first
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QString::fromLatin1(quorvel::ProductName),
                          QString::fromLocal8Bit(e.what()));
  }
  return 0;
}
