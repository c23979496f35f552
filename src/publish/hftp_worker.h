// THFTP: one worker thread of the upload engine with its own FTP connection.
// Created by THFTPJobs on the UI thread; its body runs on a thread of its own
// that keeps the object alive until it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "publish/ftp_client.h"
#include "publish/hftp.h"

class QObject;

// The queue and the workers live apart from the collection so that an
// operation that delivers an event can find out, after the call, whether the
// handler destroyed the collection, and still release its locks safely; and
// so that a worker can take its next job without the collection. Recursive,
// because the handler may destroy the collection while a lock is held.
struct THFTPJobs::TState {
  std::recursive_mutex JobsLock;  // taken first when both are needed
  std::recursive_mutex WorkersLock;
  std::vector<std::unique_ptr<THFTPJob>> Jobs;
  // Jobs that ended on a worker's thread; freed on the UI thread, where the
  // pointers AddJob hands out are read.
  std::vector<std::unique_ptr<THFTPJob>> Ended;
  std::vector<std::shared_ptr<THFTP>> Workers;
  int Connections = 1;  // only the first Connections workers take jobs
  bool Destroyed = false;
};

class THFTP : public std::enable_shared_from_this<THFTP>, private TFtpListener {
 public:
  THFTP(THFTPJobs& owner, const THFTPTimings& timings);
  ~THFTP() override;
  THFTP(const THFTP&) = delete;
  THFTP& operator=(const THFTP&) = delete;

  // UI thread. Starts the thread body; the thread holds the object until it ends.
  void Start();
  // UI thread. Stops at the next check, delivers nothing more and never
  // touches the collection again. With cut, any network call is broken off;
  // without, the step under way ends on its own and the connection is closed
  // with QUIT.
  void Terminate(bool cut);
  bool Terminated() const { return TerminateFlag.load(); }
  bool Started() const { return StartedFlag; }
  bool Idle() const { return IdleFlag.load(); }
  // The job the worker holds, -1 for none. Set last by AssignJob.
  std::int32_t HeldJobId() const { return HeldId.load(std::memory_order_acquire); }

  // UI thread, while the worker holds no job: copies the job in, id last.
  void TakeJob(const THFTPJob& job);

  // Runs step on the UI thread and waits; runs it at once when already there.
  // The step is skipped once the worker is told to terminate.
  void RunOnUiThread(const std::function<void()>& step);

 private:
  void Execute();
  bool WaitForJob();
  void ConnectPass();
  void FinishJob();
  void CancelJob();
  // Gives up the job without sending it; text is its event.
  void DropJob(const std::string& text);
  // Under the jobs lock, without waiting for the UI thread: lets go of the
  // held job (removed when done, else queued again) and takes the next one.
  void EndJob(bool done);
  // Likewise after a final failure: empties the queue and takes nothing.
  void AbandonQueue();
  // With the jobs lock held: moves the job out of the queue, to be freed on
  // the UI thread.
  void Retire(std::unique_ptr<THFTPJob> job);
  // Counts a failure of the job's step (its event: text) and pauses 1, 2, 4 ...
  // times RetryPauseMs, at least minPauseMs. After MaxFailures in a row, a
  // second permanent (5xx) refusal, or when another try (as long as this one,
  // at least ReadTimeoutMs) could not end within FailureBudgetMs of the first,
  // raises 911 with finalText instead and abandons the queue. Returns false then.
  bool Retry(const std::string& text, const std::string& finalText, bool permanent,
             int minPauseMs = 0);
  // The next failure of the job (a permanent one with permanent) ends the upload.
  bool LastTry(bool permanent, int minPauseMs = 0) const;
  int NextPauseMs(int minPauseMs) const;
  // Ends the upload at once: 911 with text, the queue abandoned.
  void GiveUp(const std::string& text);
  // Posts the event without waiting for the UI thread.
  void PostEvent(const THFTPJob& job, const std::string& text);
  void PostEvent(const std::string& text);
  // UI thread: hands the events posted so far to the handler, in order, until
  // the worker is terminated.
  void DeliverMail();
  void Pause(int ms);

  // The steps on the server (upload_steps.cpp).
  void GoToRemoteDir();
  void SelectTransferType(const std::string& localPath);
  bool UploadFile();
  // A List or Step job (site_steps.h).
  bool RunSiteJob();
  // Before a final failure: deletes what a failed store left under the
  // temporary name, while the connection still stands; bounded by the
  // client's time-out, and its own failure ignored.
  void RemovePart();

  // TFtpListener: the client's notifications become event texts.
  void WorkBegin(TFtpWorkMode mode, std::int64_t expected) override;
  void Work(TFtpWorkMode mode, std::int64_t done) override;
  void WorkEnd(TFtpWorkMode mode) override;
  void Status(TFtpStatus status, const std::string& text) override;
  void Disconnected() override;

  THFTPJobs* Owner;  // not owned; touched only on the UI thread while not terminated
  std::shared_ptr<THFTPJobs::TState> Queue;  // the collection's, shared
  THFTPEventHandler OnEvent;
  THFTPTimings Timings;
  bool Passive;
  bool Tls;
  bool Sftp;
  std::string KeyFile;
  bool UseAgent;
  std::unique_ptr<TFtpClient> Ftp;
  std::string Host;  // the host the client is (or was last) set up for
  // Navigation state of the connection: the upper-cased directory part of the
  // last path navigated ("undefined" when unknown), and the way back from
  // there to where navigation started ("..", "../..", "\\" for the root).
  std::string CurrentDirKey;
  std::string BackPath;
  THFTPJob CurrentJob;
  int Failures = 0;                                 // failures in a row since the last finished job
  int PermanentFailures = 0;                        // of them, permanent refusals
  std::chrono::steady_clock::time_point FirstTry;   // of the tries that failed in a row
  std::chrono::steady_clock::time_point PassStart;  // of the try under way
  bool CanRename = true;                            // the server renamed, or has not been asked yet
  std::string PartName;                             // a temporary file that may be on the server
  std::chrono::steady_clock::time_point LastProgress;  // of the last 203 event
  std::atomic<std::int32_t> HeldId{-1};
  std::atomic<bool> IdleFlag{false};
  std::atomic<bool> TerminateFlag{false};
  bool StartedFlag = false;
  struct TMail {
    THFTPJob Job;
    std::string Text;
  };
  std::mutex MailLock;
  std::vector<TMail> Mail;  // posted events; one queued call delivers them all
  std::mutex PauseLock;
  std::condition_variable PauseWake;
  std::shared_ptr<QObject> UiContext;  // lives on the UI thread; calls are queued to it
};
