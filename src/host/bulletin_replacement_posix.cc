// SPDX-License-Identifier: MIT
// Bulletin replacement: temporary files beside the bulletins, put in their
// place together or not at all, and removed when a signal ends the run.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "host/drive_tree.h"
#include "host/file_system.h"
#include "host/keyboard.h"

namespace irtall::host {

namespace {

constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kPathCapacity = PATH_MAX;

struct Slot {
  // The signal handler reads only `held` and `temporaryPath`.
  volatile std::sig_atomic_t held = 0;
  int fd = -1;
  char temporaryPath[kPathCapacity] = {};
  char finalPath[kPathCapacity] = {};
  std::string folder;   // host folder of the final file
  std::string newName;  // the host name made, when the file is new
};

std::array<Slot, kSlotCount> slots;

bool CopyPath(const std::string& path, char (&buffer)[kPathCapacity]) {
  if (path.size() >= kPathCapacity)
    return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

Slot* HeldSlot(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount)
    return nullptr;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  return entry.held ? &entry : nullptr;
}

void ReleaseSlot(Slot& slot) {
  slot.held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.fd = -1;
  slot.folder.clear();
  slot.newName.clear();
}

// What an existing bulletin is replaced through: the file itself, or the
// file a symbolic link names, which keeps the link.
struct ReplaceTarget {
  std::string path{};
  mode_t mode = 0666;
  bool existing = false;
  uid_t owner = 0;
  gid_t group = 0;
  FailureNumber failure = FailureNumber::None;
};

// The target of the existing entry `path`; not `existing` when the entry has
// gone since its folder was listed.
ReplaceTarget ExistingTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 && errno == ENOENT)
    return {};
  std::optional<std::string> target = RealPath(path);
  if (!target)
    return {.failure = FailureForErrno(errno, HostOperation::Create)};
  if (stat(target->c_str(), &info) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  // No write bit at all is DOS's read-only attribute, even to root.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0)
    return {.failure = FailureNumber::PathFileAccessError};
  if (access(target->c_str(), W_OK) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  return {.path = std::move(*target),
          .mode = static_cast<mode_t>(info.st_mode & 0777),
          .existing = true,
          .owner = info.st_uid,
          .group = info.st_gid};
}

// What the bulletin `dosName` in `place` is replaced through.
ReplaceTarget TargetFor(const Place& place, const std::string& dosName) {
  if (!place.hostName.empty()) {
    ReplaceTarget target =
        ExistingTarget(JoinPath(place.folder, place.hostName));
    if (target.existing || target.failure != FailureNumber::None)
      return target;
  }
  // A new bulletin gets its DOS name as written.
  return {.path = JoinPath(place.folder, dosName)};
}

// Creates the temporary file beside `target` for `slot`; gives errno.
int CreateTemporary(Slot& slot, const ReplaceTarget& target,
                    std::string_view dosName) {
  std::string folder = FolderOf(target.path);
  std::string stem =
      ".irtall-" + std::string(dosName) + "-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path =
        JoinPath(folder, stem + std::to_string(attempt) + ".tmp");
    slot.held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!CopyPath(path, slot.temporaryPath))
      return ENAMETOOLONG;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.held = 1;
    slot.fd = RetryOpen(slot.temporaryPath,
                        O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, target.mode);
    if (slot.fd >= 0)
      return 0;
    slot.held = 0;
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

// Gives the new file the old one's mode and, when we may, its owner.
void CopyAttributes(int fd, const ReplaceTarget& target) {
  if (!target.existing)
    return;
  // The umask narrowed the mode given to open.
  (void)fchmod(fd, target.mode);
  if (target.owner == geteuid() && target.group == getegid())
    return;
  // Only the superuser may give a file away; if we may not, it stays ours.
  if (fchown(fd, target.owner, target.group) != 0)
    return;
}

FailureNumber SyncFolder(const std::string& folder) {
  int fd = RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return FailureForErrno(errno, HostOperation::Close);
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  int error = result != 0 ? errno : 0;
  close(fd);
  // Some file systems cannot sync a folder; the rename stands all the same.
  if (error == 0 || error == EINVAL || error == EROFS)
    return FailureNumber::None;
  return FailureForErrno(error, HostOperation::Close);
}

void RemoveTemporaryFiles(int signalNumber) {
  for (const Slot& slot : slots)
    if (slot.held)
      unlink(slot.temporaryPath);
  RestoreTerminal();
  _exit(128 + signalNumber);
}

}  // namespace

ReplacementResult BeginReplacement(std::string_view resolvedName) {
  std::optional<DosPath> path;
  if (FailureNumber failure = ParseFileName(resolvedName, path);
      failure != FailureNumber::None)
    return {.failure = failure};
  auto free = std::find_if(slots.begin(), slots.end(),
                           [](const Slot& slot) { return !slot.held; });
  if (free == slots.end())
    return {.failure = FailureNumber::TooManyFiles};
  Place place = FindPlace(*path, HostOperation::OpenOutput);
  if (place.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, place.failure)};
  ReplaceTarget target = TargetFor(place, path->last);
  if (target.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, target.failure)};
  if (!CopyPath(target.path, free->finalPath))
    return {.failure = FailureForErrno(ENAMETOOLONG, HostOperation::Create)};
  if (int error = CreateTemporary(*free, target, path->last); error != 0) {
    ReleaseSlot(*free);
    return {.failure =
                Checked(path->drive,
                        VanishedFailure(error, place, HostOperation::Create))};
  }
  CopyAttributes(free->fd, target);
  free->folder = FolderOf(target.path);
  free->newName = target.existing ? "" : path->last;
  return {.slot = static_cast<int>(free - slots.begin())};
}

IoResult WriteReplacement(int slot, const char* data, std::size_t size) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || entry->fd < 0)
    return {.failure = FailureNumber::BadFileNameOrNumber};
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = write(entry->fd, data + written, size - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      // After part of the bytes, a full disk is a short write.
      if (written > 0 && (errno == ENOSPC || errno == EDQUOT))
        break;
      return {.count = written,
              .failure = FailureForErrno(errno, HostOperation::Write)};
    }
    if (count == 0)
      break;
    written += static_cast<std::size_t>(count);
  }
  return {.count = written};
}

FailureNumber FinishReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || entry->fd < 0)
    return FailureNumber::BadFileNameOrNumber;
  int result;
  do {
    result = fsync(entry->fd);
  } while (result != 0 && errno == EINTR);
  int error = result != 0 && errno != EINVAL ? errno : 0;
  if (close(entry->fd) != 0 && errno != EINTR && error == 0)
    error = errno;
  entry->fd = -1;
  if (error != 0)
    return FailureForErrno(error, HostOperation::Write);
  return FailureNumber::None;
}

namespace {

// How a finished temporary file took its bulletin's place.
enum class Placed { Swapped, Created, Renamed };

// Puts the temporary file of `entry` in its bulletin's place. An existing
// bulletin is swapped with it, so that the old one can be put back while the
// other bulletins of the run are placed.
FailureNumber PlaceReplacement(Slot& entry, Placed& placed) {
  struct stat status {};
  if (lstat(entry.finalPath, &status) == 0 && !S_ISREG(status.st_mode))
    return FailureNumber::PathFileAccessError;
  int error = 0;
  // Another run may put a bulletin in place between the two tries; the swap
  // is then tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
                  RENAME_EXCHANGE) == 0) {
      placed = Placed::Swapped;
      return FailureNumber::None;
    }
    error = errno;
    if (error != ENOENT)
      break;
    if (renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
                  RENAME_NOREPLACE) == 0) {
      placed = Placed::Created;
      return FailureNumber::None;
    }
    error = errno;
    if (error != EEXIST)
      break;
  }
  // A file system that cannot swap still renames, without a way back.
  if (error == EINVAL || error == ENOSYS) {
    if (rename(entry.temporaryPath, entry.finalPath) == 0) {
      placed = Placed::Renamed;
      return FailureNumber::None;
    }
    error = errno;
  }
  return FailureForErrno(error, HostOperation::Create);
}

// Puts the old bulletin back, or takes a new one away again.
void UndoPlacement(Slot& entry, Placed placed) {
  if (placed == Placed::Swapped)
    renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
              RENAME_EXCHANGE);
  else if (placed == Placed::Created)
    rename(entry.finalPath, entry.temporaryPath);
}

}  // namespace

FailureNumber CommitReplacements(const std::vector<int>& slotNumbers) {
  std::vector<Slot*> entries;
  FailureNumber failure = FailureNumber::None;
  for (int slot : slotNumbers) {
    Slot* entry = HeldSlot(slot);
    if (entry == nullptr) {
      failure = FailureNumber::BadFileNameOrNumber;
      continue;
    }
    entries.push_back(entry);
    if (entry->fd >= 0 && failure == FailureNumber::None)
      failure = FinishReplacement(slot);
  }
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < entries.size() && failure == FailureNumber::None;
       ++i) {
    Placed how = Placed::Renamed;
    failure = PlaceReplacement(*entries[i], how);
    if (failure == FailureNumber::None)
      placed.push_back(how);
  }
  if (failure != FailureNumber::None) {
    // All or nothing: the bulletins placed so far give way to the old ones.
    for (std::size_t i = placed.size(); i-- > 0;)
      UndoPlacement(*entries[i], placed[i]);
    for (Slot* entry : entries) {
      if (entry->fd >= 0)
        close(entry->fd);
      unlink(entry->temporaryPath);
      ReleaseSlot(*entry);
    }
    return failure;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Slot& entry = *entries[i];
    // A swapped temporary file now holds the old bulletin.
    if (placed[i] == Placed::Swapped)
      unlink(entry.temporaryPath);
    std::string folder = std::move(entry.folder);
    if (!entry.newName.empty())
      NoteCreated(folder, entry.newName);
    ReleaseSlot(entry);
    // The bulletins are in place; a folder that cannot be synced does not
    // undo that.
    (void)SyncFolder(folder);
  }
  return FailureNumber::None;
}

void AbandonReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr)
    return;
  if (entry->fd >= 0)
    close(entry->fd);
  unlink(entry->temporaryPath);
  ReleaseSlot(*entry);
}

void InstallSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryFiles;
  sigfillset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous = {};
    sigaction(signalNumber, &action, &previous);
    // A signal ignored when we started (nohup, a background job) stays so.
    if (previous.sa_handler == SIG_IGN)
      sigaction(signalNumber, &previous, nullptr);
  }
}

namespace {

sigset_t heldSignals;

}  // namespace

void HoldSignals() {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stopping, signalNumber);
  sigprocmask(SIG_BLOCK, &stopping, &heldSignals);
}

void ReleaseSignals() {
  sigprocmask(SIG_SETMASK, &heldSignals, nullptr);
}

}  // namespace irtall::host
