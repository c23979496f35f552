// Test helper: a job collection with shortened pauses whose events are
// recorded, and a way to run the UI thread's event loop until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publish/hftp.h"

inline THFTPTimings FastTimings() {
  THFTPTimings t;
  t.RetryPauseMs = 30;
  t.MaxRetryPauseMs = 120;
  t.TooManyPauseMs = 60;
  t.LockedPauseMs = 30;
  t.PollMs = 5;
  t.ReadTimeoutMs = 5000;
  return t;
}

struct TRecordedEvent {
  std::string Text;
  std::string File;  // file name of the event's job, empty for none
  std::int32_t FileSize = 0;
};

class TUploadRun {
 public:
  static constexpr const char* kPassword = "s3cret-Pw";  // the test server's

  explicit TUploadRun(THFTPTimings timings = FastTimings()) {
    Jobs = std::make_unique<THFTPJobs>(
        [this](const THFTPEvent& event) {
          // No event text ever carries the password.
          EXPECT_EQ(event.EventText.find(kPassword), std::string::npos) << event.EventText;
          Events.push_back({event.EventText,
                            std::filesystem::path(event.Job->LocalPath).filename().string(),
                            event.Job->FileSize});
          if (OnEvent) OnEvent(event);
        },
        timings);
  }
  ~TUploadRun() {
    Jobs.reset();
    THFTPJobs::WaitForWorkers(5000);
  }

  const THFTPJob* Add(const std::string& local, const std::string& remote, const std::string& host,
                      const std::string& password = kPassword) {
    auto size = std::filesystem::exists(local) ? std::filesystem::file_size(local) : 0;
    return Jobs->AddJob(local, remote, host, "tester", password, static_cast<std::int32_t>(size));
  }

  // Runs the event loop until done() holds; false on time-out.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;  // wakes the loop now and then when no event comes
    tick.start(10);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }

  int Count(const std::string& text) const {
    return static_cast<int>(
        std::count_if(Events.begin(), Events.end(), [&](const auto& e) { return e.Text == text; }));
  }
  int CountPrefix(const std::string& prefix) const {
    return static_cast<int>(std::count_if(Events.begin(), Events.end(), [&](const auto& e) {
      return e.Text.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  bool DoneCount(int n) {
    return RunUntil([&] { return Count("302 JOB DONE") >= n; });
  }

  // The texts of the events, from index `from` on, for failure messages.
  std::string Log(std::size_t from = 0) const {
    std::string log;
    for (std::size_t i = from; i < Events.size(); ++i) log += Events[i].Text + "\n";
    return log;
  }

  std::vector<TRecordedEvent> Events;
  std::function<void(const THFTPEvent&)> OnEvent;
  std::unique_ptr<THFTPJobs> Jobs;
};
