// SPDX-License-Identifier: MIT
// The DISPLAY folder's lock and what the replacement tells of its work
// (display_lock_posix.cc).
#pragma once

#include <string>
#include <vector>

namespace irtall::host {

// What the bulletin replacement found worth telling since it was last asked,
// one line each: warnings (a file it could not remove, a mode or owner it
// could not give, a symbolic link replaced, an old bulletin it could not put
// back) and notices (leftovers of earlier runs removed, a lock waited for in
// vain).
struct ReplacementNote {
  // A notice, or the warning it is.
  enum class Kind { Notice, Files, NoLock, Link };
  Kind kind = Kind::Notice;
  std::string text;
};
std::vector<ReplacementNote> TakeReplacementNotes();

// One run at a time writes the bulletins of a folder: the first replacement
// in it takes an exclusive lock on the folder, held until the commit, and a
// run waits up to `seconds` (0: not at all) for another run's lock before it
// gives up with DisplayLocked. The default is 60.
void SetLockWait(int seconds);

}  // namespace irtall::host
