// The background upload engine. A job collection (THFTPJobs) owns a queue of
// files to upload (THFTPJob) and a small pool of worker threads (THFTP), each
// with one FTP connection. Everything the engine does is reported as a short
// text (THFTPEvent), the significant ones starting with a three-digit code, to
// one handler that runs on the thread that created the collection (the UI
// thread); workers post their events and go on, and take their next job
// from the queue themselves, so a file never waits for the UI thread. Jobs
// are sent in the order added. A failed step is retried after a growing
// pause and becomes final (event 911, the queue emptied) after a limit; an
// upload is stopped by destroying the collection. Besides files, a job may
// list the site or carry out another step of an upload's plan
// (site_manifest.h), with the same steps as a live cycle (site_steps.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "publish/ftp_client.h"
#include "publish/site_manifest.h"

enum class THFTPJobKind : std::uint8_t {
  Store,  // sends LocalPath
  List,   // lists RemotePath's folder as a site into Listing; Step.Names: the names expected
  Step,   // carries out Step (not a store) in RemotePath's folder
};

// One file to upload, or one other step of an upload.
struct THFTPJob {
  bool Taken = false;         // handed to a worker and not yet finished or given back
  std::int32_t JobId = -1;    // 0, 1, 2... in the order added; -1: no job
  std::int32_t FileSize = 0;  // as the caller stated it; 0 or less: never sent
  bool Excluded = false;      // an extension that is never uploaded
  std::string LocalPath;
  std::string RemotePath;  // "dir\sub\file", "\at\root", "auto", "auto\dir\"...
  std::string HostName;    // "host" or "host:port"
  std::string LoginName;
  std::string LoginPassword;  // held in memory only, never reported
  THFTPJobKind Kind = THFTPJobKind::Store;
  quorvel::SiteStep Step;
  // List: what the server holds, set by the worker before the job is done.
  std::shared_ptr<const quorvel::SiteListing> Listing;
};

// What the handler receives. Both parts are valid only during the call.
struct THFTPEvent {
  const THFTPJob* Job = nullptr;
  std::string EventText;
  // Further events of the same worker follow at once: a handler may leave
  // redrawing its display until the last of them.
  bool More = false;
};

using THFTPEventHandler = std::function<void(const THFTPEvent&)>;

// Codes of the event texts (the first three characters of a numbered text).
enum THFTPCode : int {
  kFtpSend = 203,            // "203 Send: n bytes"
  kFtpJobStart = 301,        // "301 JOB START"
  kFtpJobDone = 302,         // "302 JOB DONE"
  kFtpLoginRefused = 902,    // "902 " + the server's message
  kFtpTooMany = 903,         // "903 Decreasing maximum number of connections"
  kFtpNoConnection = 904,    // "904 Could not connect to HOST: " + why
  kFtpRootDirError = 905,    // "905 ERROR WHILE CHANGING TO ROOT DIRECTORY"
  kFtpUploadError = 906,     // "906 ERROR WHILE UPLOADING FILE"
  kFtpInvalidId = 907,       // "907 ERRORRRRR 1"
  kFtpTlsFailed = 908,       // "908 " + why the secure connection failed (TLS, SSH algorithms)
  kFtpCanceled = 909,        // "909 Upload canceled"
  kFtpRefusedName = 910,     // "910 Refused name: ..." the file is not sent; the upload fails
  kFtpGaveUp = 911,          // "911 " + why the upload stopped: retrying cannot help
  kFtpHostKeyRefused = 912,  // "912 " + why an unknown SFTP host key was refused
  kFtpHostKeyChanged = 913,  // "913 " + the SFTP host key differs from the known one
  kFtpCantOpenFile = 917,    // "917 Can't open file"
};

// The code of an event text, or 0 when its first three characters are not digits.
int FtpEventCode(const std::string& text);

// The engine's pauses and periods. Tests shorten them; nothing else should.
struct THFTPTimings {
  int RetryPauseMs = 1000;     // after a failure; doubled after each further one
  int MaxRetryPauseMs = 8000;  // the longest such pause
  int MaxFailures = 5;         // failures in a row that end the upload (911)
  // Failures in a row also end the upload once another try (its pause, then
  // as long as the last try took, at least ReadTimeoutMs) could end later than
  // this after the first of them began.
  int FailureBudgetMs = 50000;
  int TooManyPauseMs = 5000;  // after 903, at least
  int LockedPauseMs = 1000;   // after 917
  int PollMs = 100;           // a waiting worker looks for work this often
  int NoopCountdown = 1234;   // NOOP on every (NoopCountdown + 2)th wait step
  int ReadTimeoutMs = 10000;  // the FTP client's time-out
};

class THFTP;

class THFTPJobs {
 public:
  // Makes the FTP client of each worker; the default is the Poco client, or
  // the libssh one with Sftp.
  using ClientFactory = std::function<std::unique_ptr<TFtpClient>(const TFtpClientSettings&)>;

  explicit THFTPJobs(THFTPEventHandler onEvent, THFTPTimings timings = {});
  // Stops the engine without waiting for the network: workers are told to
  // terminate, deliver nothing more, disconnect and end on their own.
  ~THFTPJobs();
  THFTPJobs(const THFTPJobs&) = delete;
  THFTPJobs& operator=(const THFTPJobs&) = delete;

  // Set before adding jobs; each new worker takes them over.
  int MaxConnections = 1;
  bool Passive = false;
  bool Tls = false;  // explicit TLS; a server without it raises 908
  // SFTP in place of FTP (Passive and Tls then do not apply), with a key
  // file or the ssh-agent in place of the password when set (see TFtpLogin).
  bool Sftp = false;
  std::string KeyFile;
  bool UseAgent = false;
  // Called on the UI thread for the server certificate of a TLS connection
  // (see TCertificateCheck). The worker waits for the answer.
  TCertificateCheck CertificateCheck;
  // Likewise for an SFTP host key that known_hosts does not contradict; a
  // refused key raises 912, a changed one 913.
  THostKeyCheck HostKeyCheck;
  // S3-compatible storage or WebDAV in place of FTP, when its Kind is set:
  // the job's login name and password are the credentials there.
  THttpTarget Http;
  ClientFactory MakeClient;

  // Queues a file; returns the job, or nullptr when the same file (local path,
  // remote path and host, ignoring case) is being transferred right now. May
  // start a transfer at once. The job stays valid until the UI thread's event
  // loop runs after the job has ended.
  const THFTPJob* AddJob(const std::string& localPath, const std::string& remotePath,
                         const std::string& hostName, const std::string& loginName,
                         const std::string& loginPassword, std::int32_t fileSize);

  // Queues a job that sends no file (List or Step) for remoteDir's folder;
  // jobs run in the order added.
  const THFTPJob* AddSiteJob(THFTPJobKind kind, const std::string& remoteDir,
                             const std::string& hostName, const std::string& loginName,
                             const std::string& loginPassword, quorvel::SiteStep step);

  // Stops without cutting the network: the file being sent is finished, the
  // connection closed with QUIT; no event is delivered any more. Destroying
  // the collection afterwards cuts whatever is still running.
  void StopGently();

  // .OBJ, .TDS, .BAK and ".~x..." files are never uploaded.
  static bool IsExcluded(const std::string& localPath);

  // For the end of the program, on the UI thread, after every collection is
  // destroyed and before the application object is: lets the workers end
  // (handling their pending calls) for at most timeoutMs. Returns true when
  // none is left. They end within milliseconds: their network calls are cut.
  static bool WaitForWorkers(int timeoutMs);

  int JobCount() const;     // queued jobs, taken ones included
  int WorkerCount() const;  // workers created so far

 private:
  friend class THFTP;
  struct TState;

  void HandOut();
  // The earliest job that can be sent, with the jobs lock held. Each locked
  // file is reported to locked first, which returns false when the collection
  // is gone meanwhile.
  static THFTPJob* PickNext(TState& state, bool checkLocks,
                            const std::function<bool(const THFTPJob&)>& locked);
  THFTPJob* FindActiveDuplicate(const std::string& localPath, const std::string& remotePath,
                                const std::string& hostName);
  void AssignJob(THFTP& worker, THFTPJob& job);
  void DecreaseConnections();
  void Deliver(const THFTPJob& job, const std::string& text);

  THFTPEventHandler OnEvent;
  THFTPTimings Timings;
  std::int32_t NextId = 0;
  std::shared_ptr<TState> State;
};
