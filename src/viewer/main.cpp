// quorvel: the desktop viewer. Started with a PGN file as its last argument it
// converts that file; with "firstrun" it starts afresh.

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <exception>

#include "convert/product.h"
#include "site/pages.h"
#include "viewer/form1.h"
#include "viewer/form_publish.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
}

// SIGTERM (logout, shutdown), SIGINT and SIGHUP close the window the orderly
// way; the handler only wakes the event loop.
void CloseOnQuitSignals(TForm1& form) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(quitPipe[0], &byte, 1);
    form.CloseWithoutAsking();
  });
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace
#else
static void CloseOnQuitSignals(TForm1&) {}
#endif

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
  QApplication::setDesktopFileName(QString::fromLatin1(quorvel::AssociationId));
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
      form.SetUploadControl(
          {[&publish] { return publish.IsUploading(); }, [&publish] { publish.StopUpload(); }});
      CloseOnQuitSignals(form);
      // The session ends: close as on SIGTERM, without questions.
      QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                       [&form] { form.CloseWithoutAsking(); });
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
