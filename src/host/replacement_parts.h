// SPDX-License-Identifier: MIT
// What the bulletin replacement shares with the DISPLAY lock: the fault seam
// of their system calls, the names of the files a run leaves in DISPLAY while
// it works, the lock, and the signal clean-up the key pause needs too. Only
// the host's own *_posix.cc files include this.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/display_lock.h"
#include "host/failure_number.h"
#include "host/fault_seam.h"

namespace irtall::host {

extern FaultHook faultHook;

// Makes `call` unless the fault seam fails it; gives its result, -1 with
// errno on failure.
template <typename Call>
auto SystemCall(const char* name, Call call) -> decltype(call()) {
  if (faultHook != nullptr) {
    if (int error = faultHook(name); error != 0) {
      errno = error;
      return -1;
    }
  }
  return call();
}

// A run's work files in DISPLAY: temporary files ".irtall-<pid>-<random>.tmp"
// that hold a new bulletin, and backups ".irtall-<pid>-<bulletin>.bak" that
// hold an old one while the new one takes its place. The process id of the
// run that made `name`, or 0 when it is no such name; the names of the
// version before the lock (".irtall-<bulletin>-<pid>-<n>.tmp") count too.
// Under the lock such a file of any other run is a leftover, whatever its
// process id: no other run can be writing the folder.
pid_t WorkFileOwner(std::string_view name);
std::string BackupName(std::string_view bulletinName);
// A new name ".irtall-<pid>-<six random letters and digits>.tmp".
std::string TemporaryFileName();
// Where an old bulletin stays when no whole pair can be made of what an
// interrupted commit left: ".irtall-old-<pid>-<bulletin>", which no run
// removes and every run names.
std::string KeptName(std::string_view bulletinName);
bool IsKeptName(std::string_view name);

// What tells one version of a file from another in the folder: a file's
// inode, size and time of change of its bytes, which a rename keeps.
struct FileIdentity {
  bool present = false;
  unsigned long long inode = 0;
  long long size = 0;
  long long seconds = 0;
  long nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the entry `name` (a file or a symbolic link itself) in
// the folder `folderFd`; not `present` when there is none or it cannot be
// looked at, with errno set.
FileIdentity IdentityAt(int folderFd, const std::string& name);

// The intent record of a commit, ".irtall-<pid>-<random>.commit" in DISPLAY:
// for each bulletin its name, its temporary file T, its backup name K, and
// the identities of its old and its new version. Written and synced before
// the first bulletin's name changes, removed after the last.
struct IntentEntry {
  std::string name;
  std::string temporary;
  std::string backup;
  FileIdentity old;
  FileIdentity fresh;
};
// Writes the record of `entries` in `folderFd` and syncs it and the folder;
// gives its name in `recordName`, or errno.
int WriteIntentRecord(int folderFd, const std::vector<IntentEntry>& entries,
                      std::string& recordName);
// Removes the record `recordName`, and every record an earlier run left
// that no whole pair could be made of and whose bulletins are all among
// `names`: those bulletins are whole now. A removal that fails is said.
void RemoveIntentRecords(int folderFd, const std::string& folder,
                         const std::string& recordName,
                         const std::vector<std::string>& names);
// Under the lock of `folder` (held as `folderFd`), before anything else:
// finishes or undoes each commit whose record `records` names, says what
// it did, and where neither pair can be made whole, keeps the old versions
// under kept names and says which bulletin is which. Gives the failure of a
// step that could not be made; the records then stay.
FailureNumber RecoverCommits(int folderFd, const std::string& folder,
                             const std::vector<std::string>& records);
bool IsRecordName(std::string_view name);

// Takes the DISPLAY lock of `folder` (waiting as SetLockWait says) unless
// this process holds it already, then finishes or undoes what an
// interrupted commit left there (RecoverCommits) and removes the work files
// that earlier runs left. A lock not obtained in time is DisplayLocked,
// said on the standard error.
FailureNumber LockFolder(const std::string& folder);
// Lets go of every folder lock once no replacement is held.
void ReleaseFolderLocks();
// The descriptor by which this process holds the lock of `folder` (an
// O_RDONLY descriptor of the folder), or -1.
int LockedFolder(const std::string& folder);
// Whether the path `folder` still names the folder its lock holds: it may
// have been renamed or replaced since. Gives errno of the look, ENOENT, or
// EXDEV when the path names another folder; 0 when it is the same.
int LockedFolderMoved(const std::string& folder);

// Puts the clean-up handler of InstallSignalCleanup in, once, when it was
// called: before a temporary file gets a name the commit does not give it,
// and before the key pause changes the terminal's mode.
void ArmSignalCleanup();

// Keeps `text` for TakeReplacementNotes: a warning, of the kind given, or a
// notice (Tell).
void Say(std::string_view text,
         ReplacementNote::Kind kind = ReplacementNote::Kind::Files);
void Tell(std::string_view text);

}  // namespace irtall::host
