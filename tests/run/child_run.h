// SPDX-License-Identifier: MIT
// Runs of the built irtall that the test controls while they go: output
// watched as it comes, signals sent, a deadline on every wait, the run's own
// peak memory; and checks on bulletins and boards made for such runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace irtall::testing_util {

struct ChildOptions {
  std::vector<std::string> arguments;              // after the program's name
  std::string directory;                           // working folder
  std::map<std::string, std::string> environment;  // added to a clean one
  // Run as the unprivileged user 65534 through setpriv.
  bool asNobody = false;
  // A limit on its address space in bytes, set by prlimit; 0: none.
  std::uint64_t addressSpace = 0;
  // Words before irtall's own: a program that runs it (prlimit, setsid,
  // sh -c '...; exec "$0" "$@"').
  std::vector<std::string> wrapper;
  std::chrono::milliseconds deadline{30000};
};

struct ChildResult {
  int status = -1;        // exit status, or 128 + signal
  bool timedOut = false;  // killed at the deadline
  std::string output;
  std::string errors;
  long peakRssKb = 0;  // the run's own since its exec, sampled from /proc
};

// One run of irtall. Its output is read all the time, so that it never
// waits on a full pipe; the destructor kills it if it is still running.
class Child {
 public:
  explicit Child(const ChildOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Waits until the output holds `text`; false when the run ends or the
  // deadline passes first.
  bool WaitForOutput(std::string_view text);
  void Signal(int signalNumber);
  // Waits for the end; kills the run at the deadline.
  ChildResult Wait();

 private:
  void ReadOutput(int out, int err);
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;  // both pipes have ended
  ChildResult result_;
  std::thread reader_;
  bool waited_ = false;
};

ChildResult RunChild(const ChildOptions& options);

// inotify events on one file or folder, waited for with a deadline.
class FileWatch {
 public:
  FileWatch(const std::string& path, std::uint32_t mask);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  bool ok() const { return watch_ >= 0; }
  // Waits for an event of `mask` (on the entry `name` of a watched folder,
  // when given); false at the deadline.
  bool WaitFor(std::uint32_t mask, std::string_view name,
               std::chrono::milliseconds deadline);

 private:
  int fd_ = -1;
  int watch_ = -1;
};

// Why `plain` and `colour` are not a whole bulletin pair of 13 + rows lines
// (the plain one the colour one without its entries, both ending in the
// footer), or "" when they are.
std::string BulletinPairProblem(std::string_view plain,
                                std::string_view colour);
// The number of area rows of a whole plain bulletin.
std::size_t RowCount(std::string_view plain);

// Every temporary bulletin name left in `folder`.
std::vector<std::string> TemporaryFiles(const std::string& folder);

// Opens `folder` and everything below it to every user.
void OpenToEveryone(const std::string& folder);

// The fixed clock of the tests, as SOURCE_DATE_EPOCH, and TZ.
std::map<std::string, std::string> FixedClock(
    std::string_view epoch = "763679265");

}  // namespace irtall::testing_util
