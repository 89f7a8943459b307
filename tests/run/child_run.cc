// SPDX-License-Identifier: MIT
#include "run/child_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace irtall::testing_util {

namespace fs = std::filesystem;

namespace {

// Whole milliseconds until `deadline`, never below 0: poll takes a negative timeout as "wait for
// ever". With 0.4 ms left it gives 0, which WaitFor takes as passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Builds the environment and the command line, spawns the run with its output on two pipes, then
// starts the thread that reads them. When a pipe or the spawn fails there is no thread and `pid_`
// stays -1, so Wait returns at once with status -1.
Child::Child(const ChildOptions& options)
    : deadline_(std::chrono::steady_clock::now() + options.deadline) {
  // A child that ends before reading its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  int out[2], err[2];
  // Close-on-exec keeps these ends out of other runs spawned meanwhile; a write end held by a
  // sibling would keep this pipe from ending.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ended_ = true;
    return;
  }
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC",
                                          "LANG=C.UTF-8"};
  for (const auto& [name, value] : options.environment)
    environment.push_back(name + "=" + value);
  // envp and argv point into the strings of `environment` and `words`, so those vectors must not
  // change once the pointers are taken.
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Each program in front runs the words after it: setpriv, prlimit, the wrapper, then irtall. A
  // wrapper has to exec irtall, or `pid_`, and with it signals and the memory figure, would be the
  // wrapper's.
  std::vector<std::string> words;
  if (options.asNobody)
    words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
             "--clear-groups"};
  if (options.addressSpace != 0)
    words.insert(words.end(),
                 {"/usr/bin/prlimit",
                  "--as=" + std::to_string(options.addressSpace), "--"});
  words.insert(words.end(), options.wrapper.begin(), options.wrapper.end());
  words.push_back(IRTALL_BINARY);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  // posix_spawn, not fork: a sanitized test binary is slow to copy.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(),
                  envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The test's own copies of the write ends must go, or the read ends would never report their end
  // and ReadOutput would not stop.
  close(out[1]);
  close(err[1]);
  if (pid_ <= 0) {
    close(out[0]);
    close(err[0]);
    ended_ = true;
    return;
  }
  // Started last, because the thread reads `pid_` without a lock. From here it owns both read ends
  // and closes them.
  reader_ = std::thread(&Child::ReadOutput, this, out[0], err[0]);
}

// Kills before it joins: the reader stops when the pipes end, and a living run would hold them
// open.
Child::~Child() {
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable())
    reader_.join();
}

// The peak memory of `pid` since its exec, from /proc: wait4's figure
// would also count the test's own memory, which the child had before exec.
long PeakRssKb(pid_t pid) {
  // From a line "VmHWM:   5120 kB", substr(6) drops the label and stol stops at the blank before
  // kB: 5120. A process that has gone or is a zombie has no such line and gives 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:"))
      return std::stol(line.substr(6));
  return 0;
}

// The reader thread's body: one poll loop drains both pipes, appends to `result_` under `mutex_`
// and wakes the waiters. At the end it sets `ended_`, which says that the pipes are done, not that
// the process has been reaped.
void Child::ReadOutput(int out, int err) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // Sampled every few milliseconds; the figure only ever grows.
    long peak = PeakRssKb(pid_);
    if (peak > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      result_.peakRssKb = std::max(result_.peakRssKb, peak);
    }
    // The 2 ms timeout keeps the memory samples coming while the run prints nothing.
    int ready = poll(fds, 2, 2);
    if (ready < 0 && errno != EINTR)
      break;
    if (ready <= 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as well as data: read gives what is left in the pipe first and 0 after
      // that.
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the loop at the end does not close it twice.
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      (i == 0 ? result_.output : result_.errors)
          .append(buffer, static_cast<std::size_t>(count));
      changed_.notify_all();
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0)
      close(fd.fd);
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

// Searches the whole output after each read, so a text split over two reads is found. The second
// find tells a match from a run that merely ended. The deadline counts from the constructor and is
// shared with Wait.
bool Child::WaitForOutput(std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline_, [&] {
    return ended_ || result_.output.find(text) != std::string::npos;
  }) && result_.output.find(text) != std::string::npos;
}

// After Wait has reaped the run its number may belong to another process, so nothing is sent then.
void Child::Signal(int signalNumber) {
  if (!waited_ && pid_ > 0)
    kill(pid_, signalNumber);
}

// Waits for the pipes to end, then reaps the process and joins the reader, so it is to be called
// once. A run killed at the deadline has status 128 + 9 = 137.
ChildResult Child::Wait() {
  if (pid_ <= 0)
    return result_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_until(lock, deadline_, [&] { return ended_; })) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
    }
  }
  int status = 0;
  // The pipes have ended, so the run is ending too; still, never block for
  // good: after five more seconds it is killed.
  auto ending = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > ending) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(1000);
  }
  waited_ = true;
  // After the join no other thread touches `result_`, so it needs no lock below.
  reader_.join();
  result_.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

ChildResult RunChild(const ChildOptions& options) {
  Child child(options);
  return child.Wait();
}

// Events queue up from here on, so the watch has to exist before the action it is to see.
FileWatch::FileWatch(const std::string& path, std::uint32_t mask) {
  fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ >= 0)
    watch_ = inotify_add_watch(fd_, path.c_str(), mask);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0)
    close(fd_);
}

// Events read on the way to a match are used up, and so are those behind it in the same buffer; a
// later call does not see them.
bool FileWatch::WaitFor(std::uint32_t mask, std::string_view name,
                        std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fd = {fd_, POLLIN, 0};
    int left = MillisecondsLeft(until);
    if (left == 0 || poll(&fd, 1, left) <= 0)
      return false;
    ssize_t count = read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // An event is its header plus `len` bytes of name, padded with NULs: BULL0.ANS takes 16 + 16
      // bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & mask) != 0 &&
          (name.empty() ||
           (event->len > 0 && std::string_view(event->name) == name)))
        return true;
    }
  }
}

namespace {

// Bytes after the last CR LF are left out. The views point into `bytes`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

}  // namespace

std::string BulletinPairProblem(std::string_view plain,
                                std::string_view colour) {
  if (!plain.starts_with("@CLS@\r\n") || !colour.starts_with("@CLS@\r\n"))
    return "a bulletin does not start with @CLS@";
  if (!plain.ends_with(" by IRTALL.\r\n\r\n") ||
      !colour.ends_with("IRTALL\x1b[1;33m.\r\n\r\n"))
    return "a bulletin does not end with its footer";
  // Takes seven bytes at each escape, the length of \x1b[1;33m; a sequence of another length
  // leaves a difference that the comparison finds.
  std::string stripped(colour);
  for (std::size_t at; (at = stripped.find('\x1b')) != std::string::npos;)
    stripped.erase(at, 7);
  if (stripped != plain)
    return "the plain bulletin is not the colour one without its entries";
  std::vector<std::string_view> lines = Lines(plain);
  // The size is tested first, as `size() - 4` would wrap on a short list. The last two lines are
  // the footer and an empty one.
  if (lines.size() < 13 || lines[lines.size() - 4].find("Totals:") != 10)
    return "the plain bulletin has no totals line";
  return "";
}

// For bulletins that passed BulletinPairProblem: 53 lines are 40 rows, while fewer than 13 would
// wrap.
std::size_t RowCount(std::string_view plain) {
  return Lines(plain).size() - 13;
}

// A missing folder gives an empty list, the same as one without leftovers.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".irtall-") || name.ends_with(".tmp"))
      found.push_back(name);
  }
  return found;
}

void OpenToEveryone(const std::string& folder) {
  std::error_code ignored;
  // The top folder comes first so that the walk can enter it. Folders get 0777, files 0644: others
  // can create and replace entries but not write into a file.
  fs::permissions(folder, fs::perms::all, ignored);
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    fs::permissions(it->path(),
                    it->is_directory(ignored)
                        ? fs::perms::all
                        : fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::others_read,
                    ignored);
}

// Sets the clock only; TZ=UTC comes from the Child constructor.
std::map<std::string, std::string> FixedClock(std::string_view epoch) {
  return {{"SOURCE_DATE_EPOCH", std::string(epoch)}};
}

}  // namespace irtall::testing_util
