// THFTP: the worker's thread body, its connection handling, and the way its
// steps and events reach the UI thread.
#include "publish/hftp_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

#include "publish/file_lock.h"
#include "publish/remote_path.h"

namespace {

// Worker threads still running, so that the program can let them end.
struct TLiveWorkers {
  std::mutex Lock;
  std::condition_variable Changed;
  int Count = 0;
};

// Never deleted, so a detached thread that lowers Count after static destruction has begun still
// finds a valid lock and counter.
TLiveWorkers& LiveWorkers() {
  static TLiveWorkers* live = new TLiveWorkers;  // outlives every thread
  return *live;
}

// PostEvent(text) points at this job when the worker holds none, so every event refers to a job
// object that stays alive.
const THFTPJob kNoJob;

}  // namespace

// Copies the owner's settings so the worker never reads the collection for them from its own
// thread. UiContext is created here, on the calling thread, and queued calls to it run there.
THFTP::THFTP(THFTPJobs& owner, const THFTPTimings& timings)
    : Owner(&owner),
      Queue(owner.State),
      OnEvent(owner.OnEvent),
      Timings(timings),
      Passive(owner.Passive),
      Tls(owner.Tls),
      Sftp(owner.Sftp),
      KeyFile(owner.KeyFile),
      UseAgent(owner.UseAgent),
      UiContext(new QObject, [](QObject* context) {
        // The last owner may be the worker's thread: the object goes on its own.
        if (QThread::currentThread() == context->thread())
          delete context;
        else
          context->deleteLater();
      }) {
  TFtpClientSettings settings;
  settings.ReadTimeoutMs = timings.ReadTimeoutMs;
  // Trust questions go to the owner's check on the UI thread; refused once terminated.
  settings.CertificateCheck = [this, check = owner.CertificateCheck](const TFtpCertificate& cert) {
    // Without an owner check, the certificate's own Trusted flag decides alone.
    if (!check) return cert.Trusted;
    bool accepted = false;
    // Blocks the worker until the UI answers; once terminated the step is skipped and accepted
    // stays false, so the certificate is refused.
    RunOnUiThread([&] { accepted = check(cert); });
    return accepted;
  };
  settings.HostKeyCheck = [this, check = owner.HostKeyCheck](const TSshHostKey& key) {
    // Without an owner check, a known key is accepted and any other refused.
    if (!check) return key.Known ? THostKeyVerdict::Accept : THostKeyVerdict::Refuse;
    THostKeyVerdict verdict = THostKeyVerdict::Refuse;
    RunOnUiThread([&] { verdict = check(key); });
    return verdict;
  };
  // The owner's factory comes first, then an HTTP kind, then SFTP, and plain FTP last.
  Ftp = owner.MakeClient                     ? owner.MakeClient(settings)
        : owner.Http.Kind != THttpKind::None ? quorvel::MakeHttpClient(settings, owner.Http)
        : Sftp                               ? quorvel::MakeSftpClient(settings)
                                             : quorvel::MakePocoFtpClient(settings);
  // The worker hears the client's progress and status; the destructor unhooks it before the client
  // is destroyed with the worker.
  Ftp->SetListener(this);
}

THFTP::~THFTP() {
  Ftp->SetListener(nullptr);
}

void THFTP::Start() {
  // Set before the thread exists, so Started() holds as soon as Start returns.
  StartedFlag = true;
  {
    // Counted before the thread is launched, so WaitForWorkers can never see zero between Start
    // and the thread's first step.
    std::lock_guard<std::mutex> lock(LiveWorkers().Lock);
    ++LiveWorkers().Count;
  }
  // The thread's reference keeps the worker alive through Execute even if the collection drops its
  // own. A detached thread is never joined, so only the live count tells when it has ended.
  std::thread([self = shared_from_this()]() mutable {
    self->Execute();
    self.reset();  // the worker is freed here unless the collection still holds it
    // The count drops only after the thread has released its reference, so zero means no worker
    // thread still holds one.
    auto& live = LiveWorkers();
    std::lock_guard<std::mutex> lock(live.Lock);
    --live.Count;
    live.Changed.notify_all();
  }).detach();
}

void THFTP::Terminate(bool cut) {
  {
    // Set under PauseLock so a waiter between its predicate check and its wait cannot miss the
    // notify.
    std::lock_guard<std::mutex> lock(PauseLock);
    TerminateFlag = true;
  }
  PauseWake.notify_all();
  // Without cut, the network call under way runs to its end, and the loop stops at its next
  // Terminated check.
  if (cut) Ftp->Interrupt();
}

void THFTP::TakeJob(const THFTPJob& job) {
  IdleFlag = false;
  CurrentJob = job;
  {
    std::lock_guard<std::mutex> lock(PauseLock);
    // The id is stored last, under PauseLock, with release order, so a worker that sees it through
    // HeldJobId also sees CurrentJob filled in.
    HeldId.store(job.JobId, std::memory_order_release);
  }
  PauseWake.notify_all();
}

void THFTP::RunOnUiThread(const std::function<void()>& step) {
  if (Terminated()) return;
  // step is captured by reference; the blocking call returns only after this lambda has run, so
  // step is still alive when it is called.
  auto guarded = [this, &step] {
    if (!Terminated()) step();
  };
  // A blocking queued call made from the UI thread would wait on itself, so there the step runs
  // directly.
  if (QThread::currentThread() == UiContext->thread())
    guarded();
  else
    QMetaObject::invokeMethod(UiContext.get(), guarded, Qt::BlockingQueuedConnection);
}

void THFTP::PostEvent(const THFTPJob& job, const std::string& text) {
  if (Terminated() || !OnEvent) return;
  // On the UI thread the handler runs at once, with the job itself rather than a copy.
  if (QThread::currentThread() == UiContext->thread()) return OnEvent(THFTPEvent{&job, text});
  {
    // Only the post that finds the box empty queues a DeliverMail call. For example, three posts
    // before delivery leave three letters and one queued call.
    std::lock_guard<std::mutex> lock(MailLock);
    // The job is copied, since CurrentJob may change before the UI thread delivers.
    Mail.push_back({job, text});
    if (Mail.size() > 1) return;  // a delivery is on its way
  }
  // A worker that is gone was terminated: its late events are dropped.
  QMetaObject::invokeMethod(
      UiContext.get(),
      [self = weak_from_this()] {
        if (auto worker = self.lock()) worker->DeliverMail();
      },
      Qt::QueuedConnection);
}

void THFTP::DeliverMail() {
  std::vector<TMail> mail;
  {
    std::lock_guard<std::mutex> lock(MailLock);
    // Taking the whole batch at once means posts made during delivery find the box empty and queue
    // a fresh call.
    mail.swap(Mail);
  }
  // The last argument is true for every event but the batch's last; with three letters it is true,
  // true, false. Delivery stops midway if the handler terminates the worker.
  for (std::size_t i = 0; i < mail.size() && !Terminated(); ++i)
    OnEvent(THFTPEvent{&mail[i].Job, mail[i].Text, i + 1 < mail.size()});
}

void THFTP::PostEvent(const std::string& text) {
  // CurrentJob belongs to the worker only while it holds a job.
  PostEvent(HeldJobId() >= 0 ? CurrentJob : kNoJob, text);
}

void THFTP::Pause(int ms) {
  std::unique_lock<std::mutex> lock(PauseLock);
  // Sleeps ms, or returns early once Terminate notifies.
  PauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

bool THFTP::WaitForJob() {
  int counter = Timings.NoopCountdown;
  while (HeldJobId() == -1 && !Terminated()) {
    IdleFlag = true;
    {
      std::unique_lock<std::mutex> lock(PauseLock);
      PauseWake.wait_for(lock, std::chrono::milliseconds(Timings.PollMs),
                         [this] { return Terminated() || HeldJobId() != -1; });
    }
    // Fires when the counter is already below zero. With NoopCountdown 3, the keep-alive goes out
    // on the fifth poll, then after every further five, that is, every NoopCountdown+2 polls.
    if (counter-- < 0) {
      counter = Timings.NoopCountdown;
      if (Ftp->Connected() && !Terminated()) {
        try {
          Ftp->Noop();
        } catch (const std::exception&) {
          // a lost connection is found and reopened by the next job's pass
        }
      }
    }
  }
  IdleFlag = false;
  // False only on termination, which ends Execute's loop.
  return !Terminated();
}

void THFTP::Execute() {
  BackPath.clear();
  while (WaitForJob()) {
    PassStart = std::chrono::steady_clock::now();
    // FirstTry stays fixed while failures run in a row, so the failure budget counts from the
    // first failed try.
    if (Failures == 0) FirstTry = PassStart;
    PostEvent("301 JOB START");
    const bool store = CurrentJob.Kind == THFTPJobKind::Store;
    // Names are checked before anything goes to the server.
    const std::string refused =
        quorvel::RefusedName(CurrentJob.RemotePath, CurrentJob.LocalPath, store);
    if (!refused.empty()) {
      DropJob("910 " + refused);
      continue;
    }
    // A job for another host closes the open connection; ConnectPass then logs in to the new Host.
    if (CurrentJob.HostName != Host) {
      if (Ftp->Connected()) {
        PostEvent("Disconnecting from " + Host);
        Ftp->Disconnect();
      }
      Host = CurrentJob.HostName;
    }
    if (Terminated()) break;
    if (!Ftp->Connected()) ConnectPass();
    if (Terminated()) break;
    if (HeldJobId() < 0 || !Ftp->Connected()) continue;  // given back, given up or failed
    if (store) {
      // A locked file is reported and waited for once; the store then goes ahead.
      if (quorvel::IsFileLocked(CurrentJob.LocalPath)) {
        PostEvent("917 Can't open file");
        Pause(Timings.LockedPauseMs);
      }
      std::error_code error;
      // The error_code overload keeps a filesystem error from throwing; any error counts as a
      // missing file.
      if (!std::filesystem::is_regular_file(CurrentJob.LocalPath, error)) {
        // A file that vanished is never reported as stored.
        const std::string name = std::filesystem::path(CurrentJob.LocalPath).filename().string();
        Retry("906 ERROR WHILE UPLOADING FILE (" + name + " is missing)",
              CurrentJob.LocalPath + " is missing: the files changed while they were sent.", true);
        continue;
      }
    }
    GoToRemoteDir();
    if (Terminated()) break;
    // When the directory is left unknown, the step is skipped. A job still held comes back on the
    // next pass, because WaitForJob returns at once.
    if (HeldJobId() < 0 || CurrentDirKey == "undefined") continue;
    // The job ends as done only when the step reports success.
    if (store ? UploadFile() : RunSiteJob()) FinishJob();
  }
  // Reached only on termination; the connection is closed on the worker's own thread.
  Ftp->Disconnect();
}

void THFTP::ConnectPass() {
  // A new connection assumes nothing about the last one's directory.
  CurrentDirKey = "undefined";
  BackPath.clear();
  TFtpLogin login;
  // 22 for SFTP and 21 otherwise are passed as the default port.
  quorvel::SplitHost(Host, Sftp ? 22 : 21, login.Host, login.Port);
  login.User = CurrentJob.LoginName;
  login.Password = CurrentJob.LoginPassword;
  login.Passive = Passive;
  // TLS applies only to FTP; SFTP has its own encryption.
  login.Tls = Tls && !Sftp;
  login.KeyFile = KeyFile;
  login.UseAgent = UseAgent;
  CanRename = true;
  PostEvent("connecting to " + Host);
  try {
    Ftp->Connect(login);
  } catch (const TFtpReplyError& error) {
    // With 421, the UI lowers the connection limit and the job goes back to the queue for another
    // worker. This worker then waits at least TooManyPauseMs, and the refusal does not count as
    // permanent.
    if (error.Code == 421) {
      RunOnUiThread([this] { Owner->DecreaseConnections(); });
      CancelJob();
      Retry("903 Decreasing maximum number of connections",
            "The server refuses the connection: 421 " + std::string(error.what()), false,
            Timings.TooManyPauseMs);
    } else {
      const std::string text = std::to_string(error.Code) + " " + error.what();
      Retry("902 " + text, "The server refused the login: " + text, true);
    }
  } catch (const TFtpHostKeyError& error) {
    Retry((error.Changed ? "913 " : "912 ") + std::string(error.what()), error.what(), true);
  } catch (const TFtpTlsError& error) {
    Retry(std::string("908 ") + error.what(), error.what(), true);
  } catch (const TFtpSetupError& error) {
    // A setup error, such as missing credentials, ends the upload without another try.
    GiveUp(error.what());
  } catch (const std::exception& error) {
    const std::string text = "Could not connect to " + Host + ": " + error.what() + ".";
    // Only an unreachable host counts as permanent here; other errors may pass.
    Retry("904 " + text, text, dynamic_cast<const TFtpUnreachable*>(&error) != nullptr);
  }
}

void THFTP::GiveUp(const std::string& text) {
  // Reset so that a later upload starts with the full failure budget.
  Failures = PermanentFailures = 0;
  PostEvent("911 " + text);
  AbandonQueue();
}

void THFTP::FinishJob() {
  if (HeldJobId() < 0) return;
  Failures = PermanentFailures = 0;
  THFTPJob finished = CurrentJob;  // the event's own copy: CurrentJob is free once released
  finished.JobId = -1;
  PostEvent(finished, "302 JOB DONE");
  EndJob(true);
}

void THFTP::CancelJob() {
  if (HeldJobId() < 0) return;
  THFTPJob cancelled = CurrentJob;
  cancelled.JobId = -1;
  PostEvent(cancelled, "909 Upload canceled");
  EndJob(false);
}

// Unlike FinishJob, keeps the failure counters, yet removes the job as done.
void THFTP::DropJob(const std::string& text) {
  if (HeldJobId() < 0) return;
  PostEvent(text);
  EndJob(true);
}

void THFTP::EndJob(bool done) {
  // Read before it is cleared, to find the job in the queue.
  const std::int32_t id = HeldJobId();
  std::lock_guard<std::recursive_mutex> lock(Queue->JobsLock);
  HeldId.store(-1, std::memory_order_release);
  IdleFlag = true;
  // After destruction or termination, the queue is never touched again.
  if (Queue->Destroyed || Terminated()) return;
  auto& jobs = Queue->Jobs;
  auto held = std::find_if(jobs.begin(), jobs.end(),
                           [&](const auto& job) { return job->Taken && job->JobId == id; });
  // A done job is retired. An unfinished one stays queued with Taken cleared, so any worker may
  // pick it up.
  if (held != jobs.end() && done) {
    Retire(std::move(*held));
    jobs.erase(held);
  } else if (held != jobs.end()) {
    (*held)->Taken = false;
  }
  {
    // A worker beyond the connection limit (after 903) takes no more jobs.
    std::lock_guard<std::recursive_mutex> workersLock(Queue->WorkersLock);
    const auto& workers = Queue->Workers;
    auto self = std::find_if(workers.begin(), workers.end(),
                             [this](const auto& worker) { return worker.get() == this; });
    // Workers at index Connections or beyond take nothing; with Connections 2, the third worker
    // stops here.
    if (self == workers.end() || self - workers.begin() >= Queue->Connections) return;
  }
  THFTPJob* next = THFTPJobs::PickNext(*Queue, true, [this](const THFTPJob& locked) {
    PostEvent(locked, "917 Can't open file");
    return true;
  });
  if (!next) return;
  // Marked under the jobs lock so no other worker picks it.
  next->Taken = true;
  TakeJob(*next);
}

void THFTP::AbandonQueue() {
  std::lock_guard<std::recursive_mutex> lock(Queue->JobsLock);
  HeldId.store(-1, std::memory_order_release);
  IdleFlag = true;
  if (Queue->Destroyed || Terminated()) return;
  // Taken jobs are retired too, so a worker holding one finds it gone and changes nothing when it
  // ends it.
  for (auto& job : Queue->Jobs) Retire(std::move(job));
  Queue->Jobs.clear();
}

void THFTP::Retire(std::unique_ptr<THFTPJob> job) {
  // Only the first retirement after a clean-up queues one; later ones join the same batch.
  const bool first = Queue->Ended.empty();
  Queue->Ended.push_back(std::move(job));
  if (!first) return;  // a clean-up is on its way
  QMetaObject::invokeMethod(
      UiContext.get(),
      [queue = Queue] {
        // The lock keeps a worker from appending while the vector is cleared.
        std::lock_guard<std::recursive_mutex> lock(queue->JobsLock);
        queue->Ended.clear();
      },
      Qt::QueuedConnection);
}

// Server texts are shown as they came; none of our own texts holds the
// password or passphrase.
bool THFTP::Retry(const std::string& text, const std::string& finalText, bool permanent,
                  int minPauseMs) {
  // The failure's event goes out first, so it is shown even when the upload then ends.
  PostEvent(text);
  if (LastTry(permanent, minPauseMs)) {
    GiveUp(finalText);
    return false;
  }
  // Computed before Failures grows: the first failure waits RetryPauseMs, the second twice that.
  const int pause = NextPauseMs(minPauseMs);
  ++Failures;
  if (permanent) ++PermanentFailures;
  Pause(pause);
  return true;
}

int THFTP::NextPauseMs(int minPauseMs) const {
  // Done in long long with the shift capped at 16, so it cannot overflow. For example,
  // RetryPauseMs 1000 and Failures 3 give 8000, then MaxRetryPauseMs limits it.
  const long long pause =
      std::min<long long>(static_cast<long long>(Timings.RetryPauseMs) << std::min(Failures, 16),
                          Timings.MaxRetryPauseMs);
  // minPauseMs may raise the pause above MaxRetryPauseMs.
  return std::max(static_cast<int>(pause), minPauseMs);
}

bool THFTP::LastTry(bool permanent, int minPauseMs) const {
  // With MaxFailures 5, the fifth failure in a row ends the upload (Failures 4 + 1); two permanent
  // refusals end it in any case.
  if (Failures + 1 >= Timings.MaxFailures || PermanentFailures + (permanent ? 1 : 0) >= 2)
    return true;
  // The next try may take as long as this one, and at least one time-out.
  const auto now = std::chrono::steady_clock::now();
  const auto ms = [](auto span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  };
  const long long tryMs = std::max<long long>(ms(now - PassStart), Timings.ReadTimeoutMs);
  // Example: 50 s since the first try, an 8 s pause and a 10 s try make 68 s; with a 60 s budget
  // the upload ends now rather than past the budget.
  return ms(now - FirstTry) + NextPauseMs(minPauseMs) + tryMs > Timings.FailureBudgetMs;
}

void THFTP::WorkBegin(TFtpWorkMode mode, std::int64_t expected) {
  std::string n = std::to_string(expected);
  PostEvent(mode == TFtpWorkMode::Write ? "sending: " + n + " bytes" : "reading: " + n + " bytes");
}

void THFTP::Work(TFtpWorkMode mode, std::int64_t done) {
  // At most 20 progress events a second reach the UI.
  const auto now = std::chrono::steady_clock::now();
  // LastProgress starts at the clock's epoch, so the first progress event always passes.
  if (now - LastProgress < std::chrono::milliseconds(50)) return;
  LastProgress = now;
  std::string n = std::to_string(done);
  PostEvent(mode == TFtpWorkMode::Write ? "203 Send: " + n + " bytes" : "read: " + n + " bytes");
}

void THFTP::WorkEnd(TFtpWorkMode mode) {
  PostEvent(mode == TFtpWorkMode::Write ? "sending complete" : "reading complete");
}

void THFTP::Status(TFtpStatus status, const std::string& text) {
  switch (status) {
    case TFtpStatus::Resolving:
      return PostEvent("Resolving host name - " + text);
    case TFtpStatus::Connecting:
      return PostEvent("Connecting - " + text);
    case TFtpStatus::Connected:
      return PostEvent("Connected - " + text);
    case TFtpStatus::Disconnecting:
      return PostEvent("Closing connection - " + text);
    case TFtpStatus::Disconnected:
      return PostEvent("Closed connection - " + text);
    case TFtpStatus::Text:
      return PostEvent(text);
  }
}

void THFTP::Disconnected() {
  PostEvent("DISCONNECTED");
}

// True once every started worker's thread has ended, false when timeoutMs passes first.
bool THFTPJobs::WaitForWorkers(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  auto& live = LiveWorkers();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(live.Lock);
      if (live.Count == 0) return true;
      if (deadline.hasExpired()) return false;
      // Waits at most 10 ms, then pumps events outside the lock. A worker blocked in RunOnUiThread
      // could not otherwise finish, and the count would never reach zero.
      live.Changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    // A worker may be waiting for a call on this thread; let it through.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }
}
