// quorvel-publish: puts the viewer and a games folder on a web site over FTP,
// FTPS or SFTP, into S3-compatible object storage or a WebDAV folder, with
// the upload engine, remote paths and events of the publish dialog. Needs no
// display.
//
//   quorvel-publish --host H --user U [--protocol ftp|ftps|sftp] [--dir D]
//                   [--active] [--tls|--no-tls] [--fingerprint SHA256]
//                   [--key FILE | --agent] [--host-key SHA256:...]
//                   [--timeout S] [--reply-timeout S] [--verbose] FOLDER
//   quorvel-publish --protocol s3 (--endpoint URL | --region R) --bucket B
//                   [--region R] [--addressing path|virtual] [--profile P]
//                   [--dir PREFIX] [--fingerprint SHA256] ... FOLDER
//   quorvel-publish --protocol webdav --host https://host/path --user U
//                   [--dir D] [--fingerprint SHA256] ... FOLDER
//   quorvel-publish --to DIR FOLDER
//   quorvel-publish (--host H --user U ... | --to DIR) --watch GAMES.pgn [--site DIR]
//
// FOLDER holds vyr_quorvel_games/ (a working folder of the viewer), or is a
// folder written by quorvel-convert (headers.xml and the game data files in
// it). The password comes from QUORVEL_FTP_PASSWORD, else from standard input;
// a key's passphrase from QUORVEL_KEY_PASSPHRASE, else from standard input;
// S3 credentials from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, else from
// the profile in ~/.aws/credentials.
// Exit 0 when every file was stored, 1 when the upload failed, 2 on a usage
// error, 130 when stopped with Ctrl+C (the connection is closed with QUIT).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/publish_live.h"
#include "convert/product.h"
#include "publish/certificate_trust.h"
#include "publish/ftp_client.h"
#include "publish/hftp.h"
#include "site/change_only.h"
#include "site/pages.h"
#include "site/storage_target.h"
#include "site/upload_set.h"

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Exit statuses; 130 is 128 plus SIGINT's number 2, as shells report a process ended by Ctrl+C.
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;
// 2147483 s times 1000 is 2147483000 ms, still below INT_MAX (2147483647); one second more would
// overflow.
constexpr int MaxTimeoutS = 2147483;  // the time limit runs in milliseconds of an int
// At 3600 s the reply time-out is 3600000 ms, and five of them (18000000 ms) still fit in an int.
constexpr int MaxReplyTimeoutS = 3600;
// A failing step is given up after about this many reply time-outs.
constexpr int FailureBudgetReplies = 5;

// Set only by the handler; Publication's 100 ms timer reads it and begins the gentle stop.
volatile std::sig_atomic_t Interrupted = 0;
extern "C" void OnInterrupt(int) {
  Interrupted = 1;
}

// Results and progress go to standard output, one flushed line each.
void Say(const QString& text) {
  std::cout << text.toStdString() << std::endl;
}
// Problems go to standard error, prefixed with the program name.
void Complain(const QString& text) {
  std::cerr << "quorvel-publish: " << text.toStdString() << std::endl;
}

// One line of standard input, without echo when it is a terminal.
QString ReadPassword(const QString& prompt) {
#ifdef Q_OS_UNIX
  // On Unix with a terminal, the prompt goes to standard error and echo is turned off until the
  // line is read. Piped input gets no prompt.
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::cerr << prompt.toStdString() << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
#else
  Q_UNUSED(prompt);
#endif
  std::string line;
  // At end of input the line stays empty, so the password is empty.
  std::getline(std::cin, line);
#ifdef Q_OS_UNIX
  if (terminal) {
    // Restores the saved terminal settings. The newline replaces the Enter that was not echoed.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << std::endl;
  }
#endif
  // Drops a trailing carriage return, so a password piped with CRLF endings loses only the CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(line);
}

// "SHA256:" + 43 characters of unpadded base64, as OpenSSH prints a host key's
// fingerprint; empty when text is not one.
QString NormalizeHostKey(QString text) {
  // Surrounding whitespace is removed first, and trailing '=' padding after it, so a padded
  // fingerprint is also accepted.
  text = text.trimmed();
  if (!text.startsWith(QLatin1String("SHA256:"))) return QString();
  while (text.endsWith(QLatin1Char('='))) text.chop(1);
  // Skips the seven characters of "SHA256:".
  const QString digits = text.mid(7);
  // A 32-byte digest in unpadded base64 is ceil(32*4/3) = 43 characters.
  if (digits.size() != 43) return QString();
  // Letters and digits must be ASCII, because isLetterOrNumber alone would let non-ASCII letters
  // through.
  for (const QChar c : digits) {
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') &&
        c != QLatin1Char('/'))
      return QString();
  }
  // The unpadded, trimmed form is what AcceptHostKey later compares with the server key's
  // fingerprint text.
  return text;
}

// Everything ParseOptions derives from the command line. main copies most of it into LiveOptions,
// and Publication reads it by reference.
struct Options {
  QString Host, User, Dir, Fingerprint, Folder, KeyFile, HostKey;
  QString To, Watch, Site;  // live publishing (publish_live.h)
  QString Profile;          // S3: the credentials file's profile
  THttpTarget Http;         // S3 or WebDAV
  bool Passive = true;
  bool Tls = true;
  bool Sftp = false;
  bool Agent = false;
  bool Verbose = false;
  // ParseOptions assigns both time-outs on every successful parse, from the parser's defaults of
  // 600 and 10 when the options are absent.
  int TimeoutS = 600;
  int ReplyTimeoutS = 10;
};

// Reads the command line; on a usage error prints why and returns false.
bool ParseOptions(const QStringList& arguments, Options& options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Uploads the viewer pages and the game files of FOLDER to a web site.\n"
                     "The password comes from QUORVEL_FTP_PASSWORD, else from standard input;\n"
                     "a key's passphrase from QUORVEL_KEY_PASSPHRASE, else from standard input;\n"
                     "S3 credentials from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, else from\n"
                     "the profile in ~/.aws/credentials (--profile, AWS_PROFILE or default)."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption host(
      QStringLiteral("host"),
      QStringLiteral("Host (host, host:port, ftp://host/ or ftps://host:port/); WebDAV: the "
                     "folder's https:// address."),
      QStringLiteral("H"));
  const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."),
                                QStringLiteral("U"));
  const QCommandLineOption protocol(
      QStringLiteral("protocol"),
      QStringLiteral("ftp, ftps (explicit TLS, the default), sftp (port 22 unless host:port), "
                     "s3 (S3-compatible object storage) or webdav."),
      QStringLiteral("P"));
  const QCommandLineOption key(QStringLiteral("key"),
                               QStringLiteral("SFTP: log in with this private key file."),
                               QStringLiteral("FILE"));
  const QCommandLineOption agent(QStringLiteral("agent"),
                                 QStringLiteral("SFTP: log in with the running ssh-agent."));
  const QCommandLineOption hostKey(
      QStringLiteral("host-key"),
      QStringLiteral("SFTP: accept the server's host key with this SHA-256 fingerprint."),
      QStringLiteral("SHA256:..."));
  const QCommandLineOption dir(
      QStringLiteral("dir"),
      QStringLiteral("Remote directory; \"auto\" (the default for FTP and SFTP) finds the web "
                     "root. S3: the key prefix."),
      QStringLiteral("D"));
  const QCommandLineOption endpoint(
      QStringLiteral("endpoint"),
      QStringLiteral("S3: the service's address, https://host[:port] (AWS: from --region)."),
      QStringLiteral("URL"));
  const QCommandLineOption bucket(QStringLiteral("bucket"), QStringLiteral("S3: the bucket."),
                                  QStringLiteral("NAME"));
  const QCommandLineOption region(
      QStringLiteral("region"),
      QStringLiteral("S3: the region requests are signed for (default: from an AWS endpoint, "
                     "else us-east-1)."),
      QStringLiteral("R"));
  const QCommandLineOption addressing(
      QStringLiteral("addressing"),
      QStringLiteral("S3: path (https://host/bucket/key) or virtual (https://bucket.host/key); "
                     "default: virtual on AWS, path elsewhere."),
      QStringLiteral("STYLE"));
  const QCommandLineOption profile(
      QStringLiteral("profile"),
      QStringLiteral("S3: the profile of ~/.aws/credentials, when AWS_ACCESS_KEY_ID is not set."),
      QStringLiteral("P"));
  const QCommandLineOption passive(QStringLiteral("passive"),
                                   QStringLiteral("Passive-mode FTP (the default)."));
  const QCommandLineOption active(QStringLiteral("active"),
                                  QStringLiteral("Active-mode FTP: the server connects back."));
  const QCommandLineOption tls(QStringLiteral("tls"),
                               QStringLiteral("Explicit TLS (the default)."));
  const QCommandLineOption noTls(QStringLiteral("no-tls"),
                                 QStringLiteral("Plain FTP: the password travels unencrypted."));
  const QCommandLineOption fingerprint(
      QStringLiteral("fingerprint"),
      QStringLiteral("Accept the server certificate with this SHA-256 fingerprint."),
      QStringLiteral("SHA256"));
  const QCommandLineOption timeout(QStringLiteral("timeout"),
                                   QStringLiteral("Give up after S seconds (0: never)."),
                                   QStringLiteral("S"), QStringLiteral("600"));
  const QCommandLineOption replyTimeout(
      QStringLiteral("reply-timeout"),
      QStringLiteral("Wait at most S seconds for each answer of the server; a failing server is "
                     "given up after about five times that."),
      QStringLiteral("S"), QStringLiteral("10"));
  const QCommandLineOption verbose(QStringLiteral("verbose"),
                                   QStringLiteral("Print every event of the upload."));
  const QCommandLineOption to(QStringLiteral("to"),
                              QStringLiteral("Write the site into this local folder instead."),
                              QStringLiteral("DIR"));
  const QCommandLineOption watch(
      QStringLiteral("watch"),
      QStringLiteral("Convert and publish the PGN file, then again whenever it changes."),
      QStringLiteral("GAMES.pgn"));
  const QCommandLineOption site(
      QStringLiteral("site"),
      QStringLiteral("With --watch: the local site folder (default: in the data folder)."),
      QStringLiteral("DIR"));
  parser.addOptions({host,         user,    protocol,    dir,        passive, active,
                     tls,          noTls,   fingerprint, key,        agent,   hostKey,
                     endpoint,     bucket,  region,      addressing, profile, timeout,
                     replyTimeout, verbose, to,          watch,      site});
  parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder to publish."));

  QString problem;
  bool ok = false;
  // parse, unlike process, does not exit on an error, so errors come out through Complain with
  // exit status 2.
  const bool parsed = parser.parse(arguments);
  // Read before the parse result is checked; when parsing failed, the first branch below wins
  // anyway.
  const QString kind = parser.value(protocol);
  const bool s3 = kind == QLatin1String("s3");
  const bool web = s3 || kind == QLatin1String("webdav");
  const bool s3Options = parser.isSet(endpoint) || parser.isSet(bucket) || parser.isSet(region) ||
                         parser.isSet(addressing) || parser.isSet(profile);
  if (!parsed) {
    // Checks run in order and only the first failing rule is reported; with --protocol s3 --host,
    // for example, the host/user rule is named before a missing bucket.
    problem = parser.errorText();
  } else if (parser.isSet(QStringLiteral("help"))) {
    std::cout << parser.helpText().toStdString();
    // Help goes to standard output with status 0. showVersion also ends the process.
    std::exit(0);
  } else if (parser.isSet(QStringLiteral("version"))) {
    parser.showVersion();
  } else if (s3 && (parser.isSet(host) || parser.isSet(user))) {
    problem = QStringLiteral(
        "S3 takes --endpoint and --bucket, not --host and --user; the keys come "
        "from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY or ~/.aws/credentials");
  } else if (s3 && !parser.isSet(bucket)) {
    problem = QStringLiteral("--protocol s3 needs --bucket");
  } else if (s3 && !parser.isSet(endpoint) && !parser.isSet(region)) {
    problem = QStringLiteral("--protocol s3 needs --endpoint URL or --region");
  } else if (!s3 && s3Options) {
    problem = QStringLiteral(
        "--endpoint, --bucket, --region, --addressing and --profile need "
        "--protocol s3");
  } else if (web && (parser.isSet(passive) || parser.isSet(active))) {
    problem = QStringLiteral("--passive and --active are for FTP");
  } else if (parser.isSet(to) && parser.isSet(host)) {
    problem = QStringLiteral("--to and --host exclude each other");
  } else if (parser.isSet(to) && parser.value(to).isEmpty()) {
    problem = QStringLiteral("--to needs a folder");
  } else if (!parser.isSet(to) && !s3 && (!parser.isSet(host) || parser.value(host).isEmpty())) {
    // Required unless the target is S3 or a local --to folder. WebDAV needs it too, for the
    // folder's address. An empty value counts as missing.
    problem = QStringLiteral("--host is required (or --to DIR)");
  } else if (!parser.isSet(to) && !s3 && !parser.isSet(user)) {
    problem = QStringLiteral("--user is required");
  } else if (parser.isSet(site) && !parser.isSet(watch)) {
    problem = QStringLiteral("--site goes with --watch");
  } else if (parser.positionalArguments().size() != (parser.isSet(watch) ? 0 : 1)) {
    // FOLDER is absent with --watch and required exactly once otherwise; --to out --watch g.pgn
    // therefore takes no positional argument.
    problem = parser.isSet(watch) ? QStringLiteral("--watch takes no FOLDER")
                                  : QStringLiteral("exactly one FOLDER is required");
  } else if (parser.isSet(tls) && parser.isSet(noTls)) {
    problem = QStringLiteral("--tls and --no-tls exclude each other");
  } else if (parser.isSet(passive) && parser.isSet(active)) {
    problem = QStringLiteral("--passive and --active exclude each other");
  } else if (parser.isSet(protocol) &&
             !QStringList{QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"),
                          QStringLiteral("s3"), QStringLiteral("webdav")}
                  .contains(kind)) {
    problem = QStringLiteral("--protocol takes ftp, ftps, sftp, s3 or webdav");
  } else if (parser.isSet(protocol) && (parser.isSet(tls) || parser.isSet(noTls))) {
    // With --protocol, the name alone decides TLS (ftp is plain, the others are not), so the
    // switches would conflict with it.
    problem = QStringLiteral("--protocol excludes --tls and --no-tls");
  } else if ((parser.isSet(key) || parser.isSet(agent) || parser.isSet(hostKey)) &&
             parser.value(protocol) != QLatin1String("sftp")) {
    // An unset --protocol reads as empty, so these options need an explicit --protocol sftp.
    problem = QStringLiteral("--key, --agent and --host-key need --protocol sftp");
  } else if (parser.isSet(to) && parser.isSet(protocol)) {
    problem = QStringLiteral("--to writes into a folder: --protocol goes with --host");
  } else if (parser.isSet(key) && parser.isSet(agent)) {
    problem = QStringLiteral("--key and --agent exclude each other");
  } else if (parser.isSet(hostKey) && NormalizeHostKey(parser.value(hostKey)).isEmpty()) {
    problem = QStringLiteral("--host-key takes a fingerprint as SHA256:<43 characters of base64>");
  } else if (parser.isSet(fingerprint) &&
             quorvel::NormalizeFingerprint(parser.value(fingerprint)).isEmpty()) {
    problem = QStringLiteral("--fingerprint takes 32 bytes of hex (64 digits, colons allowed)");
  } else if (options.TimeoutS = parser.value(timeout).toInt(&ok);
             !ok || options.TimeoutS < 0 || options.TimeoutS > MaxTimeoutS) {
    // The condition above assigns TimeoutS as it tests it, and runs only when every earlier rule
    // passed; 0 means no limit.
    problem = QStringLiteral("--timeout takes a number of seconds from 0 to %1").arg(MaxTimeoutS);
  } else if (options.ReplyTimeoutS = parser.value(replyTimeout).toInt(&ok);
             !ok || options.ReplyTimeoutS < 1 || options.ReplyTimeoutS > MaxReplyTimeoutS) {
    // The reply time-out must be at least 1 s, because the failure budget is five of them.
    problem = QStringLiteral("--reply-timeout takes a number of seconds from 1 to %1")
                  .arg(MaxReplyTimeoutS);
  }
  bool ftps = false;
  // Target checks that need parsing of their own run only once every rule above has passed. For S3
  // and WebDAV, Host becomes the target's description, which messages and the login use.
  if (problem.isEmpty() && s3) {
    if (!quorvel::MakeS3Target(parser.value(endpoint), parser.value(region), parser.value(bucket),
                               parser.value(addressing), options.Http, problem)) {
      problem = QStringLiteral("--protocol s3: ") + problem;
    }
    options.Host = QString::fromStdString(options.Http.Describe());
  } else if (problem.isEmpty() && web) {
    if (!quorvel::MakeWebDavTarget(parser.value(host), options.Http, problem))
      problem = QStringLiteral("--host: ") + problem;
    options.Host = QString::fromStdString(options.Http.Describe());
  } else if (problem.isEmpty() && !parser.isSet(to)) {
    options.Host = quorvel::EngineHost(parser.value(host), &ftps);
    if (options.Host.isEmpty()) problem = QStringLiteral("--host names no host");
    // When EngineHost reports ftps through its flag, --no-tls is refused.
    if (ftps && parser.isSet(noTls))
      problem = QStringLiteral("an ftps:// host needs TLS: drop --no-tls");
  }
  if (!problem.isEmpty()) {
    Complain(problem + QStringLiteral(" (see --help)"));
    return false;
  }
  options.User = parser.value(user);
  // Without --dir, FTP and SFTP get "auto", while S3 and WebDAV get an empty prefix or folder.
  options.Dir = parser.isSet(dir) ? parser.value(dir) : web ? QString() : QStringLiteral("auto");
  options.Profile = parser.value(profile);
  options.Fingerprint = quorvel::NormalizeFingerprint(parser.value(fingerprint));
  options.Passive = !parser.isSet(active);
  // TLS is on unless --no-tls or --protocol ftp is given. sftp also yields true here, and LoginFor
  // then drops it for the login.
  options.Tls = !parser.isSet(noTls) && parser.value(protocol) != QLatin1String("ftp");
  options.Sftp = parser.value(protocol) == QLatin1String("sftp");
  options.KeyFile = parser.value(key);
  options.Agent = parser.isSet(agent);
  options.HostKey = NormalizeHostKey(parser.value(hostKey));
  options.Verbose = parser.isSet(verbose);
  // value(0) yields an empty folder when --watch left no positional argument.
  options.Folder = parser.positionalArguments().value(0);
  options.To = parser.value(to);
  options.Watch = parser.value(watch);
  options.Site = parser.value(site);
  return true;
}

// The files to send, in the dialog's order: the games (from a snapshot taken
// now), then the two pages. Pages FOLDER lacks come from the program folder or
// the built-in copies, written into scratch. Returns false with a message when
// something is missing.
bool CollectFiles(const Options& options, const QTemporaryDir& scratch,
                  quorvel::GamesSnapshot& snapshot, std::vector<quorvel::UploadItem>& items,
                  QString& problem) {
  const QDir folder(options.Folder);
  if (!folder.exists()) {
    problem = options.Folder + QStringLiteral(": no such folder");
    return false;
  }
  QString games = folder.filePath(QLatin1String(quorvel::GamesFolderName));
  // Same rule as the live snapshot: the games subfolder if present, else FOLDER itself, and
  // headers.xml must exist there.
  if (!QFileInfo(games).isDir()) games = folder.path();  // written by quorvel-convert
  if (!QFileInfo::exists(QDir(games).filePath(QStringLiteral("headers.xml")))) {
    problem = options.Folder + QStringLiteral(": no games (neither ") +
              QLatin1String(quorvel::GamesFolderName) +
              QStringLiteral("/headers.xml nor headers.xml)");
    return false;
  }
  // The games are uploaded from the snapshot's path, so files written to FOLDER during the upload
  // are not mixed in.
  if (!snapshot.Take(games, problem)) return false;
  items = quorvel::GameItems(snapshot.Path(), options.Dir);
  for (const char* page : {quorvel::GuiPage, quorvel::WebPage}) {
    const QString name = QLatin1String(page);
    QString local = folder.filePath(name);
    // A page FOLDER lacks is written into scratch from the program's copy. scratch lives in main
    // until the upload has ended, so the file it names stays readable.
    if (!QFileInfo(local).isFile()) {
      const QByteArray bytes = quorvel::PageBytes(quorvel::GetProgramFolder(), name);
      local = QDir(scratch.path()).filePath(name);
      QFile copy(local);
      // An empty program copy, a failed open or a short write all stop collection with the same
      // message.
      if (bytes.isEmpty() || !copy.open(QIODevice::WriteOnly) ||
          copy.write(bytes) != bytes.size()) {
        problem = name + QStringLiteral(": no copy of this page to upload");
        return false;
      }
    }
    items.push_back(quorvel::PageItem(local, options.Dir));
  }
  return true;
}

// The engine's timings under the command line's options: the reply time-out,
// and about five of them before a failing step is given up.
THFTPTimings TimingsFor(const Options& options) {
  THFTPTimings timings;
  timings.ReadTimeoutMs = options.ReplyTimeoutS * 1000;
  // The budget is the smaller of the engine's default and five reply time-outs; 10 s replies give
  // at most 5 * 10000 = 50000 ms.
  timings.FailureBudgetMs =
      std::min(timings.FailureBudgetMs, FailureBudgetReplies * timings.ReadTimeoutMs);
  return timings;
}

// Follows the engine's events until every file is stored or the upload fails.
class Publication {
 public:
  // Options is held by reference and must outlive Run; main's copy does. The password is copied.
  Publication(const Options& options, const QString& password)
      : options_(options), password_(password) {}

  // Run configures the engine and queues a listing of what the server holds. The listing event
  // triggers Plan, store and step events then lead to CheckFinished, and Finish, Fail or an
  // interrupt ends the event loop through Stop.
  int Run(quorvel::ChangeOnlyUpload& change) {
    change_ = &change;
    uploads_ = std::make_unique<THFTPJobs>([this](const THFTPEvent& event) { OnEvent(event); },
                                           TimingsFor(options_));
    uploads_->MaxConnections = 1;
    uploads_->Passive = options_.Passive;
    uploads_->Tls = options_.Tls;
    // Both checks explain a refusal on standard error, using the pins from the command line.
    uploads_->CertificateCheck = [this](const TFtpCertificate& certificate) {
      return quorvel::AcceptCertificate(certificate, options_.Fingerprint, true);
    };
    uploads_->Sftp = options_.Sftp;
    uploads_->Http = options_.Http;
    uploads_->KeyFile = options_.KeyFile.toStdString();
    uploads_->UseAgent = options_.Agent;
    uploads_->HostKeyCheck = [this](const TSshHostKey& key) {
      return quorvel::AcceptHostKey(key, options_.HostKey, true);
    };
    // A limit of 0 installs no timer. When the limit fires, the failure reports how many files
    // were stored.
    if (options_.TimeoutS > 0) {
      QTimer::singleShot(options_.TimeoutS * 1000, [this] {
        Fail(QStringLiteral("Time limit of %1 s reached; %2 of %3 files stored.")
                 .arg(options_.TimeoutS)
                 .arg(filesDone_)
                 .arg(filesTotal_));
      });
    }
    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, [this] {
      if (Interrupted) StopInterrupted();
    });
    interruptWatch.start(100);
    // The handler is installed after the polling timer is set up, so an interrupt is seen within
    // about 100 ms.
    std::signal(SIGINT, OnInterrupt);
    // First what the server holds; the plan follows the listing's event.
    login_ = {options_.Host.toStdString(), options_.User.toStdString(), password_.toStdString()};
    change.QueueListing(Engine(), login_);
    // exit() before exec() would not stop a later loop, so a status already set while queuing
    // skips exec.
    const int status = exit_ >= 0 ? exit_ : QCoreApplication::exec();
    // The engine is released before waiting up to 2 s for its worker threads.
    uploads_.reset();
    THFTPJobs::WaitForWorkers(2000);
    return status;
  }

 private:
  quorvel::ChangeOnlyUpload::Engine Engine() {
    // The getter reads uploads_ each time it is called, so after Stop has reset it the caller gets
    // null rather than a freed engine.
    return [this] { return uploads_.get(); };
  }

  void OnEvent(const THFTPEvent& event) {
    // With --verbose every event is echoed, indented, before it is handled.
    const QString text = QString::fromStdString(event.EventText);
    if (options_.Verbose) Say(QStringLiteral("  ") + text);
    const int code = FtpEventCode(event.EventText);
    const bool store = event.Job && event.Job->Kind == THFTPJobKind::Store;
    // A finished listing goes to the planner, Unknown when the job carries none, and starts
    // planning.
    if (code == kFtpJobDone && event.Job && event.Job->Kind == THFTPJobKind::List) {
      change_->SetListing(event.Job->Listing ? *event.Job->Listing
                                             : quorvel::SiteListing::Unknown());
      Plan();
      return;
    }
    // Other finished steps that are not stores count toward StepsDone, not toward the file totals.
    if (code == kFtpJobDone && !store) {
      if (event.Job) change_->Done(*event.Job);
      CheckFinished();
      return;
    }
    if (code == kFtpRefusedName) {
      // The text after the first four characters is kept for the closing summary of refused files.
      refused_.append(text.mid(4));
      Complain(quorvel::FailureText(code, text));
      CheckFinished();
      return;
    }
    if (code == kFtpJobDone) {
      change_->Done(*event.Job);
      ++filesDone_;
      // Progress is counted in the bytes of each stored job, for a line such as "[3/10]
      // headers.xml" followed by UploadingText.
      bytesDone_ += event.Job->FileSize;
      const QString name = QFileInfo(QString::fromStdString(event.Job->LocalPath)).fileName();
      Say(QStringLiteral("[%1/%2] %3  %4")
              .arg(filesDone_)
              .arg(filesTotal_)
              .arg(name, quorvel::UploadingText(bytesDone_, bytesTotal_)));
      CheckFinished();
      return;
    }
    // S3 and WebDAV have no plain fallback, and their refusals name the cause themselves.
    const bool http = options_.Http.Kind != THttpKind::None;
    // For S3 and WebDAV a TLS failure or login refusal ends the run at once, quoting the server's
    // own words.
    if (http && (code == kFtpTlsFailed || code == kFtpLoginRefused)) {
      const QString why = text.mid(code == kFtpLoginRefused ? 8 : 4);
      return Fail(code == kFtpTlsFailed ? QStringLiteral("No secure connection: ") + why : why);
    }
    const QString failure = code == kFtpTlsFailed
                                ? quorvel::TlsFailureText(text, QStringLiteral("pass --no-tls"),
                                                          QStringLiteral("run without --no-tls"))
                                : quorvel::FailureText(code, text);
    // Events that map to no failure text are not problems and are ignored.
    if (failure.isEmpty()) return;
    // A connection that failed is tried again; the engine's final text (911) says why it ended.
    if (quorvel::StopsUpload(code) && code != kFtpNoConnection) {
      Fail(failure + (code == kFtpLoginRefused
                          ? QStringLiteral(" (") + text.mid(4) + QLatin1Char(')')
                          : QString()));
    } else {
      Complain(failure + (code == kFtpNoConnection ? QStringLiteral(" [retrying...]") : QString()));
    }
  }

  void Plan() {
    change_->Plan(Engine(), login_);
    for (const quorvel::UploadItem& item : change_->ToSend()) {
      // Empty or unreadable files are reported and left out of both totals.
      if (item.FileSize <= 0) {
        Complain(item.LocalPath + QStringLiteral(": empty or unreadable, not sent"));
        continue;
      }
      ++filesTotal_;
      bytesTotal_ += item.FileSize;
    }
    // Kb is bytes / 1024 rounded to a whole number, so 3000 bytes prints as 3.
    Say(QStringLiteral("Publishing %1 files (%2 Kb) to %3%4")
            .arg(filesTotal_)
            .arg(QString::asprintf("%0.0f", static_cast<double>(bytesTotal_) / 1024.0),
                 options_.Host,
                 change_->Unchanged() > 0
                     ? QStringLiteral("; %1 unchanged files left alone").arg(change_->Unchanged())
                     : QString()));
    CheckFinished();  // nothing to do
  }

  // Every file stored or refused, and every other step done.
  void CheckFinished() {
    // All three conditions must hold: planned, every counted file stored or refused, and every
    // other step done. With 5 counted files, 4 stored and 1 refused, 4 + 1 >= 5 and the run fails
    // with "1 of 5 files not sent".
    if (!change_->Planned() || filesDone_ + refused_.size() < filesTotal_ || !change_->StepsDone())
      return;
    if (refused_.isEmpty()) {
      Finish();
    } else {
      Fail(QStringLiteral("%1 of %2 files not sent: %3.")
               .arg(refused_.size())
               .arg(filesTotal_)
               .arg(refused_.join(QStringLiteral("; "))));
    }
  }

  // Ctrl+C: the file under way is finished and the connection closed with
  // QUIT, within 10 s (a page of 120 KB on a slow line); then whatever is
  // left is cut.
  void StopInterrupted() {
    // Once any exit status is set, later timer ticks do nothing here.
    if (exit_ >= 0) return;
    Complain(QStringLiteral("stopped; %1 of %2 files stored.").arg(filesDone_).arg(filesTotal_));
    // Set before the gentle stop, so a failure reported while waiting cannot replace status 130.
    exit_ = ExitInterrupted;
    if (uploads_) uploads_->StopGently();
    // Blocks the event loop for up to 10 s while the engine finishes the current file and sends
    // QUIT.
    THFTPJobs::WaitForWorkers(10000);
    Stop(ExitInterrupted);
  }

  int Finish() {
    Say(quorvel::CompletedText(bytesDone_));
    // The page address is exact for S3 and WebDAV, but only guessed from the host and directory
    // for FTP and SFTP.
    if (options_.Http.Kind != THttpKind::None) {
      Say(QStringLiteral("The published page is at: ") +
          quorvel::StoragePageUrl(options_.Http, options_.Dir));
    } else {
      Say(QStringLiteral("The published page is probably at: ") +
          quorvel::GuessSiteUrl(options_.Host, options_.Dir));
    }
    return Stop(0);
  }

  void Fail(const QString& text) {
    Complain(text);
    Stop(ExitFailed);
  }

  int Stop(int status) {
    // The first status wins. The record of what was published is saved on every ending, including
    // failures and interrupts.
    if (exit_ < 0) exit_ = status;
    uploads_.reset();  // allowed from within an event
    if (change_ && !change_->Save()) Complain(QStringLiteral("cannot record what was published"));
    QCoreApplication::exit(exit_);
    return exit_;
  }

  const Options& options_;
  QString password_;
  quorvel::JobLogin login_;
  std::unique_ptr<THFTPJobs> uploads_;
  // Set by Run and not owned here; main's ChangeOnlyUpload outlives the event loop.
  quorvel::ChangeOnlyUpload* change_ = nullptr;
  int filesTotal_ = 0;
  int filesDone_ = 0;
  QStringList refused_;
  qint64 bytesTotal_ = 0;
  qint64 bytesDone_ = 0;
  // -1 while running. Any other value is the final exit status.
  int exit_ = -1;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QString::fromLatin1(quorvel::ProductVersion));
  Options options;
  // Usage errors have already been explained by ParseOptions.
  if (!ParseOptions(QCoreApplication::arguments(), options)) return ExitUsage;

  // Live publishing takes the same settings, without the profile, verbosity and overall time
  // limit.
  quorvel::LiveOptions live;
  live.To = options.To;
  live.Watch = options.Watch;
  live.Site = options.Site;
  live.Folder = options.Folder;
  live.Host = options.Host;
  live.User = options.User;
  live.Dir = options.Dir;
  live.Fingerprint = options.Fingerprint;
  live.Passive = options.Passive;
  live.Tls = options.Tls;
  live.Sftp = options.Sftp;
  live.Http = options.Http;
  live.KeyFile = options.KeyFile;
  live.HostKey = options.HostKey;
  live.Agent = options.Agent;
  live.ReplyTimeoutS = options.ReplyTimeoutS;
  // A local --to folder needs no password, so --to runs, with or without --watch, end here.
  if (!live.To.isEmpty()) return quorvel::RunLivePublish(live, QString());

  QTemporaryDir scratch;
  quorvel::GamesSnapshot snapshot;
  std::vector<quorvel::UploadItem> items;
  QString problem;
  // With --watch, nothing is collected here, because LiveSite builds the site from the PGN file.
  if (live.Watch.isEmpty() &&
      (!scratch.isValid() || !CollectFiles(options, scratch, snapshot, items, problem))) {
    Complain(problem.isEmpty() ? QStringLiteral("cannot create a temporary folder") : problem);
    return ExitFailed;
  }
  if (options.Http.Kind == THttpKind::S3 && options.Http.Url.rfind("http://", 0) == 0)
    Complain(QStringLiteral("plain http: the files travel unencrypted (the secret key does not)"));
  else if (!options.Tls && !options.Sftp && options.Http.Kind == THttpKind::None)
    Complain(QStringLiteral("plain FTP: the password travels unencrypted"));

  // The password, or with a key file its passphrase (when it has one); for
  // S3 the key id and secret key.
  QString password;
  if (options.Http.Kind == THttpKind::S3) {
    // For S3, the key id lands in options.User and the secret in password. live was copied
    // earlier, so its User is refreshed.
    if (!quorvel::ReadS3Credentials(options.Profile, options.User, password, problem)) {
      Complain(problem);
      return ExitFailed;
    }
    live.User = options.User;
  } else if (!options.KeyFile.isEmpty()) {
    if (!QFileInfo(options.KeyFile).isReadable()) {
      Complain(options.KeyFile + QStringLiteral(": cannot read the key file"));
      return ExitFailed;
    }
    // A set variable wins even when it is empty. Otherwise a prompt appears only for a key that
    // needs a passphrase, and the password stays empty when it does not.
    if (qEnvironmentVariableIsSet("QUORVEL_KEY_PASSPHRASE")) {
      password = qEnvironmentVariable("QUORVEL_KEY_PASSPHRASE");
    } else if (quorvel::SshKeyNeedsPassphrase(options.KeyFile.toStdString())) {
      password = ReadPassword(QStringLiteral("Passphrase for %1: ").arg(options.KeyFile));
    }
  } else if (!options.Agent) {
    // Like the passphrase, a set but empty variable is used as it is rather than prompting; agent
    // logins skip this entirely.
    password = qEnvironmentVariable("QUORVEL_FTP_PASSWORD");
    if (!qEnvironmentVariableIsSet("QUORVEL_FTP_PASSWORD")) {
      password =
          ReadPassword(QStringLiteral("Password for %1@%2: ").arg(options.User, options.Host));
    }
  }
  if (!live.Watch.isEmpty()) return quorvel::RunLivePublish(live, password);

  // Only what the server lacks goes: the engine lists it first.
  const TFtpLogin login = quorvel::LoginFor(live, password);
  quorvel::ChangeOnlyUpload change(
      std::move(items), options.Dir,
      quorvel::ServerManifestFile(quorvel::DataFolder(QStringLiteral("manifests")), login,
                                  options.Dir));
  // Scanning the local files happens before any connection is made; a failure ends with status 1.
  if (!change.Scan(problem)) {
    Complain(problem);
    return ExitFailed;
  }
  Publication publication(options, password);
  return publication.Run(change);
}
