// quorvel: the desktop viewer. Started with a PGN file as its last argument it
// converts that file; with "firstrun" it starts afresh.

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "convert/product.h"
#include "site/pages.h"
#include "viewer/form1.h"
#include "viewer/form_publish.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromLatin1(quorvel::CompanyName));
  QApplication::setApplicationName(QString::fromLatin1(quorvel::ProductName));
  QApplication::setApplicationVersion(QString::fromLatin1(quorvel::ProductVersion));
  try {
    quorvel::InstallPages(quorvel::GetProgramFolder());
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
