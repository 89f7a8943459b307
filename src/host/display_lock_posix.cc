// SPDX-License-Identifier: MIT
// The DISPLAY lock: one run at a time replaces the bulletins of a folder. The
// lock is an exclusive flock on the folder itself, so no lock file appears
// in it, and the kernel lets go of it when a run is killed. Under the lock a
// run first finishes or undoes a commit that an earlier run left half made,
// then removes what earlier runs left behind: no other run can be writing
// the folder while this one holds it, so their work files are leftovers
// whatever their process ids say.
#include "host/display_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/descriptor.h"
#include "host/drive_tree.h"
#include "host/host_errors.h"
#include "host/interrupted.h"
#include "host/process.h"
#include "host/replacement_parts.h"

namespace irtall::host {

namespace {

constexpr std::string_view kWorkPrefix = ".irtall-";

int lockWaitSeconds = 60;

struct FolderLock {
  std::string folder;
  Descriptor fd;
  dev_t device = 0;
  ino_t inode = 0;
};

std::vector<FolderLock> locks;

// The number that `text` is whole, or 0.
pid_t WholeNumber(std::string_view text) {
  pid_t number = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0)
    return 0;
  return number;
}

// Whether the run `pid` is gone, for a folder without locks, where another
// run may be writing; this process counts as gone, as no file of its own
// exists before it holds the lock.
bool RunGone(pid_t pid) {
  if (pid == ProcessId())
    return true;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Flock, again while interrupted; every `step` milliseconds until the
// deadline when the lock is held elsewhere.
int WaitForLock(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(lockWaitSeconds);
  long step = 5;
  for (;;) {
    int result = RetryInterrupted([&] {
      return SystemCall("flock", [&] { return flock(fd, LOCK_EX | LOCK_NB); });
    });
    if (result == 0)
      return 0;
    if (errno != EWOULDBLOCK || Clock::now() >= deadline)
      return errno;
    timespec pause{.tv_sec = 0, .tv_nsec = step * 1000000};
    nanosleep(&pause, nullptr);
    step = std::min(step * 2, 100L);
  }
}

// The entries of `folder`, held open as `folderFd`, that a run looks at
// under the lock: listed through that descriptor, which nothing else reads,
// so no second one is opened.
struct FolderWork {
  std::vector<std::string> workFiles;
  std::vector<std::string> kept;
  std::vector<std::string> records;
};

FolderWork ListWork(int folderFd, bool locked) {
  FolderWork work;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    ssize_t count = SystemCall("getdents64", [&] {
      return getdents64(folderFd, buffer, sizeof buffer);
    });
    // The end, or a listing that fails: what was found so far counts.
    if (count <= 0)
      break;
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      std::string_view name = entry->d_name;
      if (pid_t owner = WorkFileOwner(name);
          owner != 0 && (locked || RunGone(owner)))
        work.workFiles.emplace_back(name);
      else if (IsKeptName(name))
        work.kept.emplace_back(name);
      else if (IsRecordName(name))
        work.records.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  return work;
}

void RemoveLeftovers(int folderFd, const std::string& folder,
                     const std::vector<std::string>& leftovers) {
  for (const std::string& name : leftovers) {
    std::string path = JoinPath(folder, name);
    if (SystemCall("unlinkat",
                   [&] { return unlinkat(folderFd, name.c_str(), 0); }) == 0)
      Tell("removed " + path + ", left by an earlier run");
    else if (errno != ENOENT)
      Say("cannot remove " + path +
          ", left by an earlier run: " + std::strerror(errno));
  }
}

// Every run names the old bulletins kept, until the sysop removes them:
// those `listed`, or where a recovery may have kept more, those listed
// again.
void NameKept(int folderFd, const std::string& folder,
              std::vector<std::string> listed, bool again) {
  if (again) {
    if (SystemCall("lseek", [&] { return lseek(folderFd, 0, SEEK_SET); }) != 0)
      return;
    listed = ListWork(folderFd, true).kept;
  }
  for (const std::string& name : listed)
    Say(JoinPath(folder, name) +
        " keeps an old bulletin that an interrupted run could not put back; "
        "remove it once it is not needed");
}

}  // namespace

pid_t WorkFileOwner(std::string_view name) {
  if (!name.starts_with(kWorkPrefix) ||
      !(name.ends_with(".tmp") || name.ends_with(".bak")))
    return 0;
  std::string_view rest = name.substr(kWorkPrefix.size());
  rest.remove_suffix(4);
  // .irtall-<pid>-<random>.tmp, .irtall-<pid>-<bulletin>.bak
  if (pid_t pid = WholeNumber(rest.substr(0, rest.find('-'))); pid != 0)
    return rest.find('-') == std::string_view::npos ? 0 : pid;
  // .irtall-<bulletin>-<pid>-<n>.tmp
  if (!name.ends_with(".tmp"))
    return 0;
  std::size_t last = rest.rfind('-');
  if (last == std::string_view::npos || last + 1 == rest.size() ||
      rest.find_first_not_of("0123456789", last + 1) != std::string_view::npos)
    return 0;
  std::size_t before = rest.rfind('-', last - 1);
  if (before == std::string_view::npos || last == 0)
    return 0;
  return WholeNumber(rest.substr(before + 1, last - before - 1));
}

std::string BackupName(std::string_view bulletinName) {
  return std::string(kWorkPrefix) + std::to_string(ProcessId()) + "-" +
         std::string(bulletinName) + ".bak";
}

std::string KeptName(std::string_view bulletinName) {
  return std::string(kWorkPrefix) + "old-" + std::to_string(ProcessId()) + "-" +
         std::string(bulletinName);
}

bool IsKeptName(std::string_view name) {
  return name.starts_with(".irtall-old-");
}

void SetLockWait(int seconds) {
  lockWaitSeconds = seconds;
}

FailureNumber LockFolder(const std::string& folder) {
  for (const FolderLock& lock : locks)
    if (lock.folder == folder)
      return FailureNumber::None;
  Descriptor fd(SystemCall("openat", [&] {
    return RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!fd.open())
    return FailureForErrno(errno, HostOperation::OpenOutput);
  int error = WaitForLock(fd.get());
  if (error == EWOULDBLOCK) {
    fd = Descriptor();
    Tell("another run is writing the bulletins in " + folder +
         "; gave up after " + std::to_string(lockWaitSeconds) +
         " s (--wait SECONDS waits longer)");
    return FailureNumber::DisplayLocked;
  }
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
    // A file system without locks still takes the bulletins.
    Say("cannot lock " + folder + " (" + std::strerror(error) +
            "); runs at the same time are not kept apart",
        ReplacementNote::Kind::NoLock);
  } else if (error != 0) {
    return FailureForErrno(error, HostOperation::OpenOutput);
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0)
    return FailureForErrno(errno, HostOperation::OpenOutput);
  const int folderFd = fd.get();
  locks.push_back({.folder = folder,
                   .fd = std::move(fd),
                   .device = info.st_dev,
                   .inode = info.st_ino});
  // Without a lock another run may be in the middle of its commit.
  const bool locked = error == 0;
  FolderWork work = ListWork(folderFd, locked);
  if (locked)
    if (FailureNumber failure = RecoverCommits(folderFd, folder, work.records);
        failure != FailureNumber::None)
      return failure;
  RemoveLeftovers(folderFd, folder, work.workFiles);
  NameKept(folderFd, folder, std::move(work.kept),
           locked && !work.records.empty());
  return FailureNumber::None;
}

int LockedFolder(const std::string& folder) {
  for (const FolderLock& lock : locks)
    if (lock.folder == folder)
      return lock.fd.get();
  return -1;
}

int LockedFolderMoved(const std::string& folder) {
  for (const FolderLock& lock : locks) {
    if (lock.folder != folder)
      continue;
    struct stat info;
    if (SystemCall("stat", [&] { return stat(folder.c_str(), &info); }) != 0)
      return errno;
    return info.st_dev == lock.device && info.st_ino == lock.inode ? 0 : EXDEV;
  }
  return ENOENT;
}

void ReleaseFolderLocks() {
  locks.clear();
}

namespace {

std::vector<ReplacementNote> notes;

}  // namespace

void Say(std::string_view text, ReplacementNote::Kind kind) {
  notes.push_back({.kind = kind, .text = std::string(text)});
}

void Tell(std::string_view text) {
  notes.push_back(
      {.kind = ReplacementNote::Kind::Notice, .text = std::string(text)});
}

std::vector<ReplacementNote> TakeReplacementNotes() {
  std::vector<ReplacementNote> taken;
  taken.swap(notes);
  return taken;
}

}  // namespace irtall::host
