// SPDX-License-Identifier: MIT
// Bulletin replacement: temporary files beside the bulletins, put in their
// place together or not at all, and removed when a signal ends the run.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/drive_tree.h"
#include "host/file_system.h"
#include "host/keyboard.h"
#include "host/replacement_parts.h"

namespace irtall::host {

namespace {

constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kPathCapacity = PATH_MAX;

struct Slot {
  // The signal handler reads only `named` and `temporaryPath`: the name of a
  // temporary file that holds a new bulletin.
  volatile std::sig_atomic_t named = 0;
  char temporaryPath[kPathCapacity] = {};
  bool held = false;
  // An O_TMPFILE file has no name until the commit links it.
  bool anonymous = false;
  bool finished = false;  // written out and synced
  int fd = -1;
  std::string finalPath;
  std::string folder;  // host folder of the final file
  std::string name;    // host name of the final file
  bool existing = false;
};

std::array<Slot, kSlotCount> slots;

Slot* HeldSlot(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount)
    return nullptr;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  return entry.held ? &entry : nullptr;
}

void SetTemporaryPath(Slot& slot, const std::string& path) {
  slot.named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(slot.temporaryPath, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.named = 1;
}

void ForgetTemporaryPath(Slot& slot) {
  slot.named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void ReleaseSlot(Slot& slot) {
  ForgetTemporaryPath(slot);
  if (slot.fd >= 0)
    close(slot.fd);
  slot.temporaryPath[0] = '\0';
  slot.held = false;
  slot.anonymous = false;
  slot.finished = false;
  slot.fd = -1;
  slot.finalPath.clear();
  slot.folder.clear();
  slot.name.clear();
  slot.existing = false;
  if (std::none_of(slots.begin(), slots.end(),
                   [](const Slot& entry) { return entry.held; }))
    ReleaseFolderLocks();
}

std::string Reason(int error) {
  return std::strerror(error);
}

// Removes `path`, which holds a new bulletin or a second copy of an old one;
// a failure is said, and changes nothing else.
void RemoveWorkFile(const std::string& path) {
  if (SystemCall("unlink", [&] { return unlink(path.c_str()); }) != 0 &&
      errno != ENOENT)
    Say("cannot remove " + path + ": " + Reason(errno));
}

// What an existing bulletin is replaced through: the file itself, never what
// a symbolic link of its name points to.
struct ReplaceTarget {
  std::string path{};
  mode_t mode = 0666;
  bool existing = false;
  bool link = false;
  uid_t owner = 0;
  gid_t group = 0;
  FailureNumber failure = FailureNumber::None;
};

// The target of the existing entry `path`; not `existing` when the entry has
// gone since its folder was listed.
ReplaceTarget ExistingTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT)
      return {.path = path};
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  }
  if (S_ISLNK(info.st_mode))
    return {.path = path, .existing = true, .link = true};
  // No write bit at all is DOS's read-only attribute, even to root.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0)
    return {.failure = FailureNumber::PathFileAccessError};
  if (access(path.c_str(), W_OK) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  return {.path = path,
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

// A random byte, from a supply drawn for ten names at a time.
unsigned char RandomByte() {
  static unsigned char supply[60];
  static std::size_t left = 0;
  if (left == 0) {
    if (getrandom(supply, sizeof supply, GRND_NONBLOCK) != sizeof supply)
      for (unsigned char& byte : supply)
        byte = static_cast<unsigned char>(std::rand());
    left = sizeof supply;
  }
  return supply[--left];
}

// ".irtall-<pid>-<six random letters and digits>.tmp" in `folder`, where
// `processId` is this process's.
std::string TemporaryName(const std::string& folder,
                          const std::string& processId) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".irtall-" + processId + "-";
  for (int letter = 0; letter < 6; ++letter)
    name += kLetters[RandomByte() % (sizeof kLetters - 1)];
  return JoinPath(folder, name + ".tmp");
}

// Whether O_TMPFILE files can be linked into place without privilege.
bool CanLinkAnonymous() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Creates the temporary file of `slot` in `folder`: nameless where the file
// system can, else under a name no one can guess or take first. Gives errno.
int CreateTemporary(Slot& slot, const std::string& folder, mode_t mode) {
  if (CanLinkAnonymous()) {
    slot.fd = SystemCall("open_tmpfile", [&] {
      return RetryOpen(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    });
    if (slot.fd >= 0) {
      slot.anonymous = true;
      return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return errno;
  }
  // A file with a name is left behind by a signal unless the handler
  // removes it: from the first one on the handler is in.
  ArmSignalCleanup();
  const std::string processId = std::to_string(getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = TemporaryName(folder, processId);
    if (path.size() >= kPathCapacity)
      return ENAMETOOLONG;
    // Named before it exists: a signal right after the open removes it.
    SetTemporaryPath(slot, path);
    slot.fd = SystemCall("openat", [&] {
      return RetryOpen(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                       mode);
    });
    if (slot.fd >= 0)
      return 0;
    ForgetTemporaryPath(slot);
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

// Gives the new file the old one's mode and, when we may, its owner; what
// cannot be given is said.
void CopyAttributes(const Slot& slot, const ReplaceTarget& target) {
  if (!target.existing || target.link)
    return;
  // The umask narrowed the mode given to open.
  if (SystemCall("fchmod", [&] { return fchmod(slot.fd, target.mode); }) != 0)
    Say("cannot give the new " + target.path +
        " the mode of the old one: " + Reason(errno));
  if (target.owner == geteuid() && target.group == getegid())
    return;
  if (SystemCall("fchown", [&] {
        return fchown(slot.fd, target.owner, target.group);
      }) != 0)
    Say("cannot give the new " + target.path + " the owner " +
        std::to_string(target.owner) + ":" + std::to_string(target.group) +
        " of the old one: " + Reason(errno));
}

int SyncDescriptor(int fd) {
  int result;
  do {
    result = SystemCall("fsync", [&] { return fsync(fd); });
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno != EINVAL ? errno : 0;
}

void SyncFolder(const std::string& folder) {
  // The bulletins are in place; a folder that cannot be synced (some file
  // systems cannot) does not undo that. The lock holds the folder open.
  if (int locked = LockedFolder(folder); locked >= 0) {
    (void)SyncDescriptor(locked);
    return;
  }
  int fd = RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  (void)SyncDescriptor(fd);
  close(fd);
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
  free->held = true;
  // Before the first temporary file, and before the bulletin is looked at:
  // a run that waits has made nothing, and sees what the last one left.
  if (FailureNumber failure = LockFolder(place.folder);
      failure != FailureNumber::None) {
    ReleaseSlot(*free);
    return {.failure = Checked(path->drive, failure)};
  }
  ReplaceTarget target = TargetFor(place, path->last);
  std::string folder = FolderOf(target.path);
  if (target.failure == FailureNumber::None &&
      target.path.size() >= kPathCapacity)
    target.failure = FailureForErrno(ENAMETOOLONG, HostOperation::Create);
  if (target.failure != FailureNumber::None) {
    ReleaseSlot(*free);
    return {.failure = Checked(path->drive, target.failure)};
  }
  if (int error = CreateTemporary(*free, folder, target.mode); error != 0) {
    ReleaseSlot(*free);
    return {.failure =
                Checked(path->drive,
                        VanishedFailure(error, place, HostOperation::Create))};
  }
  if (target.link)
    Say(target.path +
            " is a symbolic link: the bulletin replaces the link, and what it "
            "points to is not touched",
        ReplacementNote::Kind::Link);
  free->finalPath = target.path;
  free->folder = folder;
  free->name = target.path.substr(target.path.rfind('/') + 1);
  free->existing = target.existing;
  CopyAttributes(*free, target);
  return {.slot = static_cast<int>(free - slots.begin())};
}

IoResult WriteReplacement(int slot, const char* data, std::size_t size) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || entry->fd < 0)
    return {.failure = FailureNumber::BadFileNameOrNumber};
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = SystemCall("write", [&] {
      return write(entry->fd, data + written, size - written);
    });
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      // After part of the bytes, a full disk is a short write.
      if (written > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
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
  if (entry == nullptr || (entry->fd < 0 && !entry->finished))
    return FailureNumber::BadFileNameOrNumber;
  if (entry->finished)
    return FailureNumber::None;
  int error = SyncDescriptor(entry->fd);
  entry->finished = error == 0;
  // A nameless file lives only while it is open: it stays open until the
  // commit links it.
  if (entry->anonymous && error == 0)
    return FailureNumber::None;
  if (SystemCall("close", [&] { return close(entry->fd); }) != 0 &&
      errno != EINTR && error == 0)
    error = errno;
  entry->fd = -1;
  if (error != 0)
    return FailureForErrno(error, HostOperation::Write);
  return FailureNumber::None;
}

namespace {

// The commit puts each temporary file T in the place of its bulletin B, one
// bulletin after the other, and after a failure undoes what it did, the last
// first. Nothing that may hold an old bulletin is ever removed before both
// new ones are in place. K is the backup name ".irtall-<pid>-<B>.bak".
//
//   state     step                        then              on failure
//   Written   link a nameless file at T   Named             undo the rest
//   Named     B exists: exchange T and B  Swapped: B new,   remove T (new);
//                                         T old             undo the rest
//   Named     no B: rename T to B,        Created: B new    remove T (new);
//             replacing nothing                             undo the rest
//   Named     no exchange on this file    Kept: K = old B   remove K (a second
//             system: link B at K, or                       copy), T (new);
//             copy B to K                                   undo the rest
//   Kept      rename T over B             Backed: B new,    remove K (a second
//                                         K old             copy), T (new);
//                                                           undo the rest
// Undo:
//   Swapped   exchange T and B again      B old: remove T   B new, old at T
//   Created   remove B                    no B              B new
//   Backed    rename K over B             B old             B new, old at K
// When every bulletin is in place, the old ones at T (Swapped) and K (Backed)
// are removed; a removal that fails is said, and the run stands. An undo that
// fails is said with the name that keeps the old bulletin and which
// bulletins are new.
enum class Placed { None, Swapped, Created, Backed };

struct Placement {
  Slot* slot = nullptr;
  std::string processId{};  // this process's, for the temporary name
  std::string temporary{};  // T
  std::string backup{};     // K, made on the way to Backed
  Placed placed = Placed::None;
  bool stillNew = false;  // after the undo: B holds the new bulletin
  std::string keptAt{};   // after a failed undo: where the old one is
};

int Rename2(const std::string& from, const std::string& to,
            unsigned int flags) {
  return SystemCall("renameat2", [&] {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
  });
}

int Rename(const std::string& from, const std::string& to) {
  return SystemCall("rename", [&] { return rename(from.c_str(), to.c_str()); });
}

int Link(const std::string& from, const std::string& to, int flags) {
  return SystemCall("linkat", [&] {
    return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
  });
}

// Gives the nameless file of `slot` the temporary name `placement.temporary`;
// gives errno.
int NameAnonymous(Placement& placement) {
  Slot& slot = *placement.slot;
  std::string descriptor = "/proc/self/fd/" + std::to_string(slot.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = TemporaryName(slot.folder, placement.processId);
    SetTemporaryPath(slot, path);
    if (Link(descriptor, path, AT_SYMLINK_FOLLOW) == 0) {
      placement.temporary = path;
      close(slot.fd);
      slot.fd = -1;
      return 0;
    }
    ForgetTemporaryPath(slot);
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

// A second copy of the file or link `from` at `to`, for a file system that
// takes no hard links; gives errno, and leaves no part of a copy.
int CopyEntry(const std::string& from, const std::string& to) {
  struct stat info;
  if (lstat(from.c_str(), &info) != 0)
    return errno;
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
    ssize_t length = readlink(from.c_str(), target.data(), target.size() - 1);
    if (length < 0)
      return errno;
    target[static_cast<std::size_t>(length)] = '\0';
    return symlink(target.data(), to.c_str()) == 0 ? 0 : errno;
  }
  int in = RetryOpen(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0)
    return errno;
  int out = SystemCall("openat", [&] {
    return RetryOpen(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                     info.st_mode & 0777);
  });
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    ssize_t count = read(in, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      error = count < 0 ? errno : 0;
      break;
    }
    for (ssize_t done = 0; done < count && error == 0;) {
      ssize_t put = SystemCall("write", [&] {
        return write(out, buffer + done,
                     static_cast<std::size_t>(count - done));
      });
      if (put < 0 && errno != EINTR)
        error = errno;
      done += put > 0 ? put : 0;
    }
    if (error != 0)
      break;
  }
  if (error == 0)
    error = SyncDescriptor(out);
  close(in);
  if (close(out) != 0 && error == 0 && errno != EINTR)
    error = errno;
  if (error != 0)
    unlink(to.c_str());
  return error;
}

// The old bulletin is kept at the backup name, then the new one renamed over
// it: the way on file systems that cannot exchange two names.
int PlaceWithBackup(Placement& placement) {
  Slot& slot = *placement.slot;
  std::string backup = JoinPath(slot.folder, BackupName(slot.name));
  if (Link(slot.finalPath, backup, 0) != 0) {
    int error = errno;
    // Links refused: a copy.
    if (error != EPERM && error != EMLINK && error != EOPNOTSUPP &&
        error != ENOSYS && error != EXDEV)
      return error;
    if (int copied = CopyEntry(slot.finalPath, backup); copied != 0)
      return copied;
  }
  placement.backup = backup;
  if (Rename(placement.temporary, slot.finalPath) != 0) {
    int error = errno;
    RemoveWorkFile(backup);  // a second copy of B
    placement.backup.clear();
    return error;
  }
  placement.placed = Placed::Backed;
  return 0;
}

// Puts the temporary file of `placement` in its bulletin's place; gives
// errno.
int PutInPlace(Placement& placement) {
  Slot& slot = *placement.slot;
  if (slot.anonymous) {
    if (int error = NameAnonymous(placement); error != 0)
      return error;
  } else {
    placement.temporary = slot.temporaryPath;
  }
  // Signals are held: the temporary name no longer needs the handler.
  ForgetTemporaryPath(slot);
  // A bulletin that was not there when the lock was taken is not looked for
  // again: the rename that replaces nothing tells when one has come since,
  // or when the file system takes no such flag; then it is looked for.
  if (!slot.existing) {
    if (Rename2(placement.temporary, slot.finalPath, RENAME_NOREPLACE) == 0) {
      placement.placed = Placed::Created;
      return 0;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
      return errno;
  }
  struct stat status;
  bool existing = lstat(slot.finalPath.c_str(), &status) == 0;
  if (existing && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
    return EISDIR;
  unsigned int flags =
      existing ? unsigned{RENAME_EXCHANGE} : unsigned{RENAME_NOREPLACE};
  if (Rename2(placement.temporary, slot.finalPath, flags) == 0) {
    placement.placed = existing ? Placed::Swapped : Placed::Created;
    return 0;
  }
  int error = errno;
  if (error != EINVAL && error != ENOSYS)
    return error;
  if (existing)
    return PlaceWithBackup(placement);
  // Under the lock no other run makes the bulletin meanwhile.
  if (Rename(placement.temporary, slot.finalPath) != 0)
    return errno;
  placement.placed = Placed::Created;
  return 0;
}

// After a failed undo the old bulletin moves from its work file, which a
// later run would remove, to ".irtall-old-<pid>-<bulletin>", which no run
// removes; where it cannot, it stays where it is.
void KeepOld(Placement& placement) {
  Slot& slot = *placement.slot;
  std::string kept = JoinPath(slot.folder, KeptName(slot.name));
  if (Link(placement.keptAt, kept, 0) != 0 &&
      CopyEntry(placement.keptAt, kept) != 0)
    return;
  RemoveWorkFile(placement.keptAt);  // a second copy now
  placement.keptAt = kept;
}

// Puts the old bulletin of `placement` back, or takes a new one away.
void Undo(Placement& placement) {
  Slot& slot = *placement.slot;
  switch (placement.placed) {
  case Placed::None: return;
  case Placed::Swapped:
    if (Rename2(placement.temporary, slot.finalPath, RENAME_EXCHANGE) == 0) {
      RemoveWorkFile(placement.temporary);  // new again
      return;
    }
    placement.stillNew = true;
    placement.keptAt = placement.temporary;
    break;
  case Placed::Created:
    if (SystemCall("unlink", [&] { return unlink(slot.finalPath.c_str()); }) ==
            0 ||
        errno == ENOENT)
      return;
    placement.stillNew = true;
    break;
  case Placed::Backed:
    if (Rename(placement.backup, slot.finalPath) == 0)
      return;
    placement.stillNew = true;
    placement.keptAt = placement.backup;
    break;
  }
  std::string said =
      "cannot put back the old " + slot.finalPath + " (" + Reason(errno) + ")";
  if (placement.keptAt.empty()) {
    Say(said + ": there was none, and the new one stays");
    return;
  }
  KeepOld(placement);
  Say(said + ": it is kept as " + placement.keptAt);
}

// After a failed undo: which bulletins are new.
void SayWhichAreNew(const std::vector<Placement>& placements) {
  std::string which;
  for (const Placement& placement : placements)
    which += (which.empty() ? "" : ", ") + placement.slot->name + " is " +
             (placement.stillNew ? "new" : "old");
  Say("after the failure " + which);
}

// Removes the temporary file that a placement not made leaves.
void RemoveUnplaced(const Placement& placement) {
  Slot& slot = *placement.slot;
  if (placement.placed != Placed::None)
    return;
  if (!placement.temporary.empty())
    RemoveWorkFile(placement.temporary);
  else if (!slot.anonymous && slot.temporaryPath[0] != '\0')
    RemoveWorkFile(slot.temporaryPath);
}

// The bulletins are all in place: the old versions go.
void FinishPlacements(std::vector<Placement>& placements) {
  std::vector<std::string> synced;
  for (const Placement& placement : placements)
    if (std::find(synced.begin(), synced.end(), placement.slot->folder) ==
        synced.end()) {
      SyncFolder(placement.slot->folder);
      synced.push_back(placement.slot->folder);
    }
  for (Placement& placement : placements) {
    Slot& slot = *placement.slot;
    if (placement.placed == Placed::Swapped)
      RemoveWorkFile(placement.temporary);
    else if (placement.placed == Placed::Backed)
      RemoveWorkFile(placement.backup);
    if (!slot.existing)
      NoteCreated(slot.folder, slot.name);
  }
}

}  // namespace

FailureNumber CommitReplacements(const std::vector<int>& slotNumbers) {
  std::vector<Placement> placements;
  FailureNumber failure = FailureNumber::None;
  const std::string processId = std::to_string(getpid());
  for (int slot : slotNumbers) {
    Slot* entry = HeldSlot(slot);
    if (entry == nullptr) {
      failure = FailureNumber::BadFileNameOrNumber;
      continue;
    }
    placements.push_back({.slot = entry, .processId = processId});
    if (failure == FailureNumber::None)
      failure = FinishReplacement(slot);
  }
  for (Placement& placement : placements) {
    if (failure != FailureNumber::None)
      break;
    if (int error = PutInPlace(placement); error != 0)
      failure = FailureForErrno(error, HostOperation::Create);
  }
  if (failure != FailureNumber::None) {
    // All or nothing: the bulletins placed so far give way to the old ones.
    bool undoFailed = false;
    for (std::size_t i = placements.size(); i-- > 0;) {
      Undo(placements[i]);
      undoFailed |= placements[i].stillNew;
      RemoveUnplaced(placements[i]);
    }
    if (undoFailed)
      SayWhichAreNew(placements);
  } else {
    FinishPlacements(placements);
  }
  for (Placement& placement : placements)
    ReleaseSlot(*placement.slot);
  return failure;
}

void AbandonReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr)
    return;
  if (entry->named)
    RemoveWorkFile(entry->temporaryPath);
  ReleaseSlot(*entry);
}

namespace {

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void EndingSignals(sigset_t& set) {
  sigemptyset(&set);
  for (int signalNumber : kEndingSignals)
    sigaddset(&set, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&set, signalNumber);
}

void RemoveTemporaryFiles(int signalNumber) {
  for (const Slot& slot : slots)
    if (slot.named)
      unlink(slot.temporaryPath);
  RestoreTerminal();
  _exit(128 + signalNumber);
}

// Whether InstallSignalCleanup was called, and whether the handler is in.
bool cleanupWanted = false;
bool cleanupArmed = false;

// The handler goes in where the signal has its default action. A signal
// ignored when we started (nohup, a background job), or one that a handler
// of the sanitizers already takes, stays so. Asked first, then set, so
// that no signal meets the handler it is not to have, on any thread.
void Catch(int signalNumber, const struct sigaction& action) {
  struct sigaction previous = {};
  if (sigaction(signalNumber, nullptr, &previous) != 0 ||
      previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO))
    return;
  sigaction(signalNumber, &action, nullptr);
}

sigset_t heldSignals;

}  // namespace

// The handler has work only while a temporary file has a name outside the
// commit (which holds the signals, and forgets each name before it lets
// them go), or while the key pause has the terminal in its own mode; so it
// is put in at the first such moment, not at the start: most runs never
// meet one, as their temporary files have no name till the commit, and
// their 50-odd calls a run are spared. Until then a signal ends the run by
// its default action, which leaves nothing behind: the nameless files go
// with the process, and no old bulletin has been touched. The status the
// parent sees is then death by the signal, not an exit with 128 + n; a shell
// shows both as 128 + n, and systemd takes a SIGTERM death for a clean stop
// where it takes exit 143 for a failure, so neither a script nor a unit
// learns less. SIGQUIT and the other core signals may leave a core dump
// then, as they do for any program that does not catch them.
void ArmSignalCleanup() {
  if (!cleanupWanted || cleanupArmed)
    return;
  cleanupArmed = true;
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryFiles;
  sigfillset(&action.sa_mask);
  for (int signalNumber : kEndingSignals)
    Catch(signalNumber, action);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    Catch(signalNumber, action);
}

void InstallSignalCleanup() {
  cleanupWanted = true;
  // A file grown past the size limit then fails its write with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
}

void HoldSignals() {
  sigset_t stopping;
  EndingSignals(stopping);
  // Faults of the program itself cannot wait.
  for (int signalNumber : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS})
    sigdelset(&stopping, signalNumber);
  sigprocmask(SIG_BLOCK, &stopping, &heldSignals);
}

void ReleaseSignals() {
  sigprocmask(SIG_SETMASK, &heldSignals, nullptr);
}

}  // namespace irtall::host
