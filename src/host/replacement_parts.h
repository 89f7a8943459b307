// SPDX-License-Identifier: MIT
// What the bulletin replacement shares with the DISPLAY lock: the fault seam
// of their system calls, the names of the files a run leaves in DISPLAY while
// it works, the lock, and the signal clean-up the key pause needs too. Only
// the host's own *_posix.cc files include this.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "host/failure_number.h"
#include "host/fault_seam.h"
#include "host/file_system.h"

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
pid_t WorkFileOwner(std::string_view name);
std::string BackupName(std::string_view bulletinName);
// Where the old bulletin stays when it cannot be put back after a failure:
// ".irtall-old-<pid>-<bulletin>", which no run removes.
std::string KeptName(std::string_view bulletinName);

// Takes the DISPLAY lock of `folder` (waiting as SetLockWait says) unless
// this process holds it already, then removes the work files that earlier
// runs left there. A lock not obtained in time is DisplayLocked, said on the
// standard error.
FailureNumber LockFolder(const std::string& folder);
// Lets go of every folder lock once no replacement is held.
void ReleaseFolderLocks();
// The descriptor by which this process holds the lock of `folder` (an
// O_RDONLY descriptor of the folder), or -1.
int LockedFolder(const std::string& folder);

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
