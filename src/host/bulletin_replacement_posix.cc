// SPDX-License-Identifier: MIT
// Bulletin replacement: temporary files beside the bulletins, in the folder
// the DISPLAY lock holds, put in their place together or not at all, and
// removed when a signal ends the run.
#include "host/bulletin_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "host/descriptor.h"
#include "host/display_lock.h"
#include "host/drive_tree.h"
#include "host/host_errors.h"
#include "host/interrupted.h"
#include "host/keyboard.h"
#include "host/process.h"
#include "host/replacement_parts.h"

namespace irtall::host {

namespace {

constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kNameCapacity = NAME_MAX + 1;

struct Slot {
  // The signal handler reads only `named`, `folderFd` and `temporaryName`:
  // the name, in the locked folder, of a temporary file that holds a new
  // bulletin.
  volatile std::sig_atomic_t named = 0;
  int folderFd = -1;  // the lock's descriptor of the folder; not ours
  char temporaryName[kNameCapacity] = {};
  bool held = false;
  // An O_TMPFILE file has no name until the commit links it.
  bool anonymous = false;
  bool finished = false;  // written out and synced
  Descriptor fd;
  std::uint64_t size = 0;      // bytes written
  std::uint64_t reserved = 0;  // room taken on the disk, from the start
  bool reservedPast = false;   // room may be taken past the file's end
  std::string folder;          // host folder of the final file, for messages
  std::string name;            // host name of the final file in it
  bool existing = false;
};

std::array<Slot, kSlotCount> slots;

Slot* HeldSlot(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount)
    return nullptr;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  return entry.held ? &entry : nullptr;
}

void SetTemporaryName(Slot& slot, const std::string& name) {
  slot.named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(slot.temporaryName, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.named = 1;
}

void ForgetTemporaryName(Slot& slot) {
  slot.named = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void ReleaseSlot(Slot& slot) {
  ForgetTemporaryName(slot);
  slot.fd = Descriptor();
  slot.temporaryName[0] = '\0';
  slot.held = false;
  slot.anonymous = false;
  slot.finished = false;
  slot.size = 0;
  slot.reserved = 0;
  slot.reservedPast = false;
  slot.folderFd = -1;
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

std::string PathOf(const Slot& slot, const std::string& name) {
  return JoinPath(slot.folder, name);
}

// Removes `name` from the folder of `slot`: it holds a new bulletin or a
// second copy of an old one. A failure is said, and changes nothing else.
void RemoveWorkFile(const Slot& slot, const std::string& name) {
  if (SystemCall("unlinkat",
                 [&] { return unlinkat(slot.folderFd, name.c_str(), 0); }) !=
          0 &&
      errno != ENOENT)
    Say("cannot remove " + PathOf(slot, name) + ": " + Reason(errno));
}

// What an existing bulletin is replaced through: the file itself, never what
// a symbolic link of its name points to.
struct ReplaceTarget {
  std::string name{};
  mode_t mode = 0666;
  bool existing = false;
  bool link = false;
  uid_t owner = 0;
  gid_t group = 0;
  FailureNumber failure = FailureNumber::None;
};

// The target of the existing entry `name` of the folder `folderFd`; not
// `existing` when the entry has gone since its folder was listed.
ReplaceTarget ExistingTarget(int folderFd, const std::string& name) {
  struct stat info;
  if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return {.name = name};
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  }
  if (S_ISLNK(info.st_mode))
    return {.name = name, .existing = true, .link = true};
  // No write bit at all is DOS's read-only attribute, even to root.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0)
    return {.failure = FailureNumber::PathFileAccessError};
  if (faccessat(folderFd, name.c_str(), W_OK, 0) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  return {.name = name,
          .mode = static_cast<mode_t>(info.st_mode & 0777),
          .existing = true,
          .owner = info.st_uid,
          .group = info.st_gid};
}

// What the bulletin `dosName` in `place` is replaced through.
ReplaceTarget TargetFor(int folderFd, const Place& place,
                        const std::string& dosName) {
  if (!place.hostName.empty()) {
    ReplaceTarget target = ExistingTarget(folderFd, place.hostName);
    if (target.existing || target.failure != FailureNumber::None)
      return target;
  }
  // A new bulletin gets its DOS name as written.
  return {.name = dosName};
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

// Whether O_TMPFILE files can be linked into place without privilege.
bool CanLinkAnonymous() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Creates the temporary file of `slot` in its folder: nameless where the
// file system can, else under a name no one can guess or take first. Gives
// errno.
int CreateTemporary(Slot& slot, mode_t mode) {
  if (CanLinkAnonymous()) {
    slot.fd = Descriptor(SystemCall("open_tmpfile", [&] {
      return RetryOpenAt(slot.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                         mode);
    }));
    if (slot.fd.open()) {
      slot.anonymous = true;
      return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return errno;
  }
  // A file with a name is left behind by a signal unless the handler
  // removes it: from the first one on the handler is in.
  ArmSignalCleanup();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryFileName();
    // Named before it exists: a signal right after the open removes it.
    SetTemporaryName(slot, name);
    slot.fd = Descriptor(SystemCall("openat", [&] {
      return RetryOpenAt(slot.folderFd, name.c_str(),
                         O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    }));
    if (slot.fd.open())
      return 0;
    ForgetTemporaryName(slot);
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
  const std::string path = PathOf(slot, target.name);
  // The umask narrowed the mode given to open.
  if (SystemCall("fchmod",
                 [&] { return fchmod(slot.fd.get(), target.mode); }) != 0)
    Say("cannot give the new " + path +
        " the mode of the old one: " + Reason(errno));
  if (target.owner == geteuid() && target.group == getegid())
    return;
  if (SystemCall("fchown", [&] {
        return fchown(slot.fd.get(), target.owner, target.group);
      }) != 0)
    Say("cannot give the new " + path + " the owner " +
        std::to_string(target.owner) + ":" + std::to_string(target.group) +
        " of the old one: " + Reason(errno));
}

}  // namespace

std::string TemporaryFileName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".irtall-" + std::to_string(ProcessId()) + "-";
  for (int letter = 0; letter < 6; ++letter)
    name += kLetters[RandomByte() % (sizeof kLetters - 1)];
  return name + ".tmp";
}

Result<int> BeginReplacement(std::string_view resolvedName) {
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
  // From here on the folder is the one the lock holds, whatever its path
  // comes to name.
  if (FailureNumber failure = LockFolder(place.folder);
      failure != FailureNumber::None) {
    ReleaseSlot(*free);
    return {.failure = Checked(path->drive, failure)};
  }
  free->folderFd = LockedFolder(place.folder);
  free->folder = place.folder;
  ReplaceTarget target = TargetFor(free->folderFd, place, path->last);
  if (target.failure == FailureNumber::None &&
      target.name.size() >= kNameCapacity)
    target.failure = FailureForErrno(ENAMETOOLONG, HostOperation::Create);
  if (target.failure != FailureNumber::None) {
    ReleaseSlot(*free);
    return {.failure = Checked(path->drive, target.failure)};
  }
  if (int error = CreateTemporary(*free, target.mode); error != 0) {
    ReleaseSlot(*free);
    return {.failure =
                Checked(path->drive,
                        VanishedFailure(error, place, HostOperation::Create))};
  }
  if (target.link)
    Say(PathOf(*free, target.name) +
            " is a symbolic link: the bulletin replaces the link, and what it "
            "points to is not touched",
        ReplacementNote::Kind::Link);
  free->name = target.name;
  free->existing = target.existing;
  CopyAttributes(*free, target);
  return {.value = static_cast<int>(free - slots.begin())};
}

Result<std::size_t> WriteReplacement(int slot, const char* data,
                                     std::size_t size) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || !entry->fd.open())
    return {.failure = FailureNumber::BadFileNameOrNumber};
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = RetryInterrupted([&] {
      return SystemCall("write", [&] {
        return write(entry->fd.get(), data + written, size - written);
      });
    });
    if (count < 0) {
      // After part of the bytes, a full disk is a short write.
      if (written > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        break;
      return {.failure = FailureForErrno(errno, HostOperation::Write)};
    }
    if (count == 0)
      break;
    written += static_cast<std::size_t>(count);
  }
  entry->size += written;
  return {.value = written};
}

bool ReserveReplacement(int slot, std::uint64_t size) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || !entry->fd.open())
    return false;
  if (size <= entry->reserved)
    return true;
  // The room taken past the file's end does not count towards the limit
  // on its size, which a write does meet.
  static const std::uint64_t most = [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
      return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
  }();
  if (size > most ||
      size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  const auto from = static_cast<off_t>(entry->reserved);
  const auto length = static_cast<off_t>(size - entry->reserved);
  // A call that fails may have taken part of the room.
  entry->reservedPast = true;
  if (RetryInterrupted([&] {
        return SystemCall("fallocate", [&] {
          return fallocate(entry->fd.get(), FALLOC_FL_KEEP_SIZE, from, length);
        });
      }) != 0)
    return false;
  entry->reserved = size;
  return true;
}

void GiveBackRoom(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || !entry->fd.open() || !entry->reservedPast)
    return;
  // The bytes stay as they are whether the room goes back or not.
  RetryInterrupted([&] {
    return SystemCall("ftruncate", [&] {
      return ftruncate(entry->fd.get(), static_cast<off_t>(entry->size));
    });
  });
  entry->reservedPast = false;
  entry->reserved = entry->size;
}

FailureNumber FinishReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || (!entry->fd.open() && !entry->finished))
    return FailureNumber::BadFileNameOrNumber;
  if (entry->finished)
    return FailureNumber::None;
  GiveBackRoom(slot);
  int error = SyncDescriptor(entry->fd.get());
  entry->finished = error == 0;
  // A nameless file lives only while it is open: it stays open until the
  // commit links it.
  if (entry->anonymous && error == 0)
    return FailureNumber::None;
  if (SystemCall("close", [&] { return entry->fd.Close(); }) != 0 &&
      errno != EINTR && error == 0)
    error = errno;
  // Gone, even where the fault seam failed the close.
  entry->fd = Descriptor();
  if (error != 0)
    return FailureForErrno(error, HostOperation::Write);
  return FailureNumber::None;
}

namespace {

// The commit puts each temporary file T in the place of its bulletin B in
// the folder the lock holds, every call relative to the lock's descriptor.
// First every T gets a name, and the intent record (replacement_parts.h)
// is written and synced; then the bulletins change one after the other,
// and after a failure what was done is undone, the last first; when all
// are in place the old versions go, then the record. A run killed on the
// way leaves the record, and the next run that takes the lock makes the
// pair whole from it (commit_record_posix.cc). K is the backup name
// ".irtall-<pid>-<B>.bak".
//
//   state     step                        then              on failure
//   Written   link a nameless file at T   Named             undo the rest
//   Named     write the intent record     Recorded          remove T
//   Recorded  B exists: exchange T and B  Swapped: B new,   remove T (new);
//                                         T old             undo the rest
//   Recorded  no B: rename T to B,        Created: B new    remove T (new);
//             replacing nothing                             undo the rest
//   Recorded  no exchange on this file    Kept: K = old B   remove K (a second
//             system: link B at K, or                       copy), T (new);
//             copy B to K                                   undo the rest
//   Kept      rename T over B             Backed: B new,    remove K (a second
//                                         K old             copy), T (new);
//                                                           undo the rest
// Undo:
//   Swapped   exchange T and B again      B old: remove T   B new, old at T
//   Created   remove B                    no B              B new
//   Backed    rename K over B             B old             B new, old at K
// An undo that fails is said with the name that keeps the old bulletin and
// which bulletins are new; the record stays, and the next run puts the old
// ones back. When every bulletin is in place, the old ones at T (Swapped)
// and K (Backed) are removed; a removal that fails is said, and the run
// stands.
enum class Placed { None, Swapped, Created, Backed };

struct Placement {
  Slot* slot = nullptr;
  std::string temporary{};  // T
  std::string backup{};     // K, made on the way to Backed
  Placed placed = Placed::None;
  bool stillNew = false;  // after the undo: B holds the new bulletin
  std::string keptAt{};   // after a failed undo: where the old one is
};

int Exchange(const Slot& slot, const std::string& from, const std::string& to,
             unsigned int flags) {
  return SystemCall("renameat2", [&] {
    return renameat2(slot.folderFd, from.c_str(), slot.folderFd, to.c_str(),
                     flags);
  });
}

int Rename(const Slot& slot, const std::string& from, const std::string& to) {
  return SystemCall("renameat", [&] {
    return renameat(slot.folderFd, from.c_str(), slot.folderFd, to.c_str());
  });
}

int Link(const Slot& slot, const std::string& from, const std::string& to) {
  return SystemCall("linkat", [&] {
    return linkat(slot.folderFd, from.c_str(), slot.folderFd, to.c_str(), 0);
  });
}

// Gives the nameless file of `slot` the temporary name `placement.temporary`;
// gives errno.
int NameAnonymous(Placement& placement) {
  Slot& slot = *placement.slot;
  std::string descriptor = "/proc/self/fd/" + std::to_string(slot.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryFileName();
    SetTemporaryName(slot, name);
    if (SystemCall("linkat", [&] {
          return linkat(AT_FDCWD, descriptor.c_str(), slot.folderFd,
                        name.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0) {
      placement.temporary = name;
      slot.fd = Descriptor();
      return 0;
    }
    ForgetTemporaryName(slot);
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

// The bytes of the file `in` to the new file `out`; gives errno.
int CopyBytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t count =
        RetryInterrupted([&] { return read(in, buffer, sizeof buffer); });
    if (count <= 0)
      return count < 0 ? errno : 0;
    for (ssize_t done = 0; done < count;) {
      ssize_t put = RetryInterrupted([&] {
        return SystemCall("write", [&] {
          return write(out, buffer + done,
                       static_cast<std::size_t>(count - done));
        });
      });
      if (put < 0)
        return errno;
      done += put;
    }
  }
}

// A second copy of the file or link `from` at `to`, for a file system that
// takes no hard links; gives errno. The copy is made whole under a
// temporary name first: what has the name `to` is a whole copy.
int CopyEntry(const Slot& slot, const std::string& from,
              const std::string& to) {
  struct stat info;
  if (fstatat(slot.folderFd, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  std::string part = TemporaryFileName();
  int error = 0;
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
    ssize_t length = readlinkat(slot.folderFd, from.c_str(), target.data(),
                                target.size() - 1);
    if (length < 0)
      return errno;
    target[static_cast<std::size_t>(length)] = '\0';
    if (symlinkat(target.data(), slot.folderFd, part.c_str()) != 0)
      return errno;
  } else {
    Descriptor in(RetryOpenAt(slot.folderFd, from.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!in.open())
      return errno;
    Descriptor out(SystemCall("openat", [&] {
      return RetryOpenAt(slot.folderFd, part.c_str(),
                         O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                         info.st_mode & 0777);
    }));
    if (!out.open())
      return errno;
    error = CopyBytes(in.get(), out.get());
    if (error == 0)
      error = SyncDescriptor(out.get());
    in = Descriptor();
    if (out.Close() != 0 && error == 0 && errno != EINTR)
      error = errno;
  }
  if (error == 0 && Rename(slot, part, to) != 0)
    error = errno;
  if (error != 0)
    unlinkat(slot.folderFd, part.c_str(), 0);
  return error;
}

// The old bulletin is kept at the backup name, then the new one renamed over
// it: the way on file systems that cannot exchange two names.
int PlaceWithBackup(Placement& placement) {
  Slot& slot = *placement.slot;
  if (Link(slot, slot.name, placement.backup) != 0) {
    int error = errno;
    // Links refused: a copy.
    if (error != EPERM && error != EMLINK && error != EOPNOTSUPP &&
        error != ENOSYS && error != EXDEV)
      return error;
    if (int copied = CopyEntry(slot, slot.name, placement.backup); copied != 0)
      return copied;
  }
  if (Rename(slot, placement.temporary, slot.name) != 0) {
    int error = errno;
    RemoveWorkFile(slot, placement.backup);  // a second copy of B
    return error;
  }
  placement.placed = Placed::Backed;
  return 0;
}

// Puts the temporary file of `placement` in its bulletin's place; gives
// errno.
int PutInPlace(Placement& placement) {
  Slot& slot = *placement.slot;
  // A bulletin that was not there when the lock was taken is not looked for
  // again: the rename that replaces nothing tells when one has come since,
  // or when the file system takes no such flag; then it is looked for.
  if (!slot.existing) {
    if (Exchange(slot, placement.temporary, slot.name, RENAME_NOREPLACE) == 0) {
      placement.placed = Placed::Created;
      return 0;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
      return errno;
  }
  struct stat status;
  bool existing = fstatat(slot.folderFd, slot.name.c_str(), &status,
                          AT_SYMLINK_NOFOLLOW) == 0;
  if (existing && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
    return EISDIR;
  unsigned int flags =
      existing ? unsigned{RENAME_EXCHANGE} : unsigned{RENAME_NOREPLACE};
  if (Exchange(slot, placement.temporary, slot.name, flags) == 0) {
    placement.placed = existing ? Placed::Swapped : Placed::Created;
    return 0;
  }
  int error = errno;
  if (error != EINVAL && error != ENOSYS)
    return error;
  if (existing)
    return PlaceWithBackup(placement);
  // Under the lock no other run makes the bulletin meanwhile.
  if (Rename(slot, placement.temporary, slot.name) != 0)
    return errno;
  placement.placed = Placed::Created;
  return 0;
}

// Puts the old bulletin of `placement` back, or takes a new one away.
void Undo(Placement& placement) {
  Slot& slot = *placement.slot;
  switch (placement.placed) {
  case Placed::None: return;
  case Placed::Swapped:
    if (Exchange(slot, placement.temporary, slot.name, RENAME_EXCHANGE) == 0) {
      RemoveWorkFile(slot, placement.temporary);  // new again
      return;
    }
    placement.stillNew = true;
    placement.keptAt = placement.temporary;
    break;
  case Placed::Created:
    if (SystemCall("unlinkat",
                   [&] {
                     return unlinkat(slot.folderFd, slot.name.c_str(), 0);
                   }) == 0 ||
        errno == ENOENT)
      return;
    placement.stillNew = true;
    break;
  case Placed::Backed:
    if (Rename(slot, placement.backup, slot.name) == 0)
      return;
    placement.stillNew = true;
    placement.keptAt = placement.backup;
    break;
  }
  std::string said = "cannot put back the old " + PathOf(slot, slot.name) +
                     " (" + Reason(errno) + ")";
  if (placement.keptAt.empty()) {
    Say(said + ": there was none, and the new one stays");
    return;
  }
  Say(said + ": it is kept as " + PathOf(slot, placement.keptAt));
}

// After a failed undo: which bulletins are new, and what puts them right.
void SayWhichAreNew(const std::vector<Placement>& placements,
                    const std::string& record) {
  std::string which;
  for (const Placement& placement : placements)
    which += (which.empty() ? "" : ", ") + placement.slot->name + " is " +
             (placement.stillNew ? "new" : "old");
  const Slot& slot = *placements.front().slot;
  Say("after the failure " + which + "; the next run puts the old ones back, " +
      "as " + PathOf(slot, record) + " says");
}

// Removes the temporary file that a placement not made leaves.
void RemoveUnplaced(const Placement& placement) {
  Slot& slot = *placement.slot;
  if (placement.placed != Placed::None)
    return;
  if (!placement.temporary.empty())
    RemoveWorkFile(slot, placement.temporary);
  else if (!slot.anonymous && slot.temporaryName[0] != '\0')
    RemoveWorkFile(slot, slot.temporaryName);
}

// The bulletins are all in place: the old versions go, then the record.
void FinishPlacements(std::vector<Placement>& placements,
                      const std::string& record) {
  const Slot& first = *placements.front().slot;
  // A folder that cannot be synced (some file systems cannot) does not undo
  // what is in place.
  (void)SyncDescriptor(first.folderFd);
  std::vector<std::string> names;
  for (Placement& placement : placements) {
    Slot& slot = *placement.slot;
    if (placement.placed == Placed::Swapped)
      RemoveWorkFile(slot, placement.temporary);
    else if (placement.placed == Placed::Backed)
      RemoveWorkFile(slot, placement.backup);
    if (!slot.existing)
      NoteCreated(slot.folder, slot.name);
    names.push_back(slot.name);
  }
  RemoveIntentRecords(first.folderFd, first.folder, record, names);
}

// The run's folder as its path names it now is the one it locked; else
// nothing is written, and that is said.
int CheckFolderHeld(const Slot& slot) {
  int error = LockedFolderMoved(slot.folder);
  if (error == EXDEV)
    Say(slot.folder +
        " is no longer the folder this run locked: it was "
        "renamed or replaced while the run went on, so no "
        "bulletin was written");
  else if (error != 0)
    Say("cannot find " + slot.folder + " again (" + Reason(error) +
        "): it was renamed or removed while the run went on, so no "
        "bulletin was written");
  return error == EXDEV ? EACCES : error;
}

// Names the temporary files and writes the record of `placements`; gives
// errno, and the record's name in `record`.
int Prepare(std::vector<Placement>& placements, std::string& record) {
  const Slot& first = *placements.front().slot;
  std::vector<IntentEntry> entries;
  for (Placement& placement : placements) {
    Slot& slot = *placement.slot;
    if (slot.anonymous) {
      if (int error = NameAnonymous(placement); error != 0)
        return error;
    } else {
      placement.temporary = slot.temporaryName;
    }
    // Signals are held: the temporary name no longer needs the handler.
    ForgetTemporaryName(slot);
    placement.backup = BackupName(slot.name);
    // What the record says must be so: a look that fails is a failure.
    FileIdentity old = IdentityAt(slot.folderFd, slot.name);
    if (!old.present && errno != ENOENT)
      return errno;
    FileIdentity fresh = IdentityAt(slot.folderFd, placement.temporary);
    if (!fresh.present)
      return errno;
    entries.push_back({.name = slot.name,
                       .temporary = placement.temporary,
                       .backup = placement.backup,
                       .old = old,
                       .fresh = fresh});
  }
  // As late as can be: the last look before the first name changes.
  if (int error = CheckFolderHeld(first); error != 0)
    return error;
  return WriteIntentRecord(first.folderFd, entries, record);
}

}  // namespace

CommitResult CommitReplacements(const std::vector<int>& slotNumbers) {
  std::vector<Placement> placements;
  CommitResult result;
  for (int slot : slotNumbers) {
    Slot* entry = HeldSlot(slot);
    // The bulletins of one commit share the folder of one lock.
    if (entry == nullptr ||
        (!placements.empty() &&
         entry->folderFd != placements.front().slot->folderFd)) {
      if (result.failure == FailureNumber::None)
        result = {.failure = FailureNumber::BadFileNameOrNumber, .slot = slot};
      continue;
    }
    placements.push_back({.slot = entry});
    if (result.failure == FailureNumber::None)
      result = {.failure = FinishReplacement(slot), .slot = slot};
  }
  if (placements.empty())
    return result;
  std::string record;
  if (result.failure == FailureNumber::None) {
    if (int error = Prepare(placements, record); error != 0)
      result = {.failure = FailureForErrno(error, HostOperation::Create),
                .slot = slotNumbers.front()};
  }
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (result.failure != FailureNumber::None)
      break;
    if (int error = PutInPlace(placements[i]); error != 0)
      result = {.failure = FailureForErrno(error, HostOperation::Create),
                .slot = slotNumbers[i]};
  }
  if (result.failure != FailureNumber::None) {
    // All or nothing: the bulletins placed so far give way to the old ones.
    bool undoFailed = false;
    for (std::size_t i = placements.size(); i-- > 0;) {
      Undo(placements[i]);
      undoFailed |= placements[i].stillNew;
      RemoveUnplaced(placements[i]);
    }
    if (undoFailed)
      SayWhichAreNew(placements, record);
    else if (!record.empty())
      RemoveIntentRecords(placements.front().slot->folderFd,
                          placements.front().slot->folder, record, {});
  } else {
    result.slot = -1;
    FinishPlacements(placements, record);
  }
  for (Placement& placement : placements)
    ReleaseSlot(*placement.slot);
  return result;
}

void AbandonReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr)
    return;
  if (entry->named)
    RemoveWorkFile(*entry, entry->temporaryName);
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
      unlinkat(slot.folderFd, slot.temporaryName, 0);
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
