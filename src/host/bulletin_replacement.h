// SPDX-License-Identifier: MIT
// The bulletins' replacement: written to temporary files, committed together
// or not at all, and the signals that would end a run meanwhile
// (bulletin_replacement_posix.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/failure_number.h"
#include "host/result.h"

namespace irtall::host {

// A bulletin being replaced: its bytes go to a temporary file in the same
// folder, which replaces the bulletin in one rename when it is committed.
// Opening makes the checks of an open for output (a missing folder 76, a
// folder or read-only file of that name 75, a read-only file system 70) and
// gives a slot. Every slot still held when the process ends by a signal has
// its temporary file removed.
Result<int> BeginReplacement(std::string_view resolvedName);
// Writes the bytes once; a count below `size` is a short write (a full disk).
Result<std::size_t> WriteReplacement(int slot, const char* data,
                                     std::size_t size);
// Takes room on the disk for the temporary file's first `size` bytes, so
// that writing them cannot fail for want of space, nor of the file size the
// process may write; false where the room is not promised (no space, no
// such call on the file system, a size past the limit).
bool ReserveReplacement(int slot, std::uint64_t size);
// Gives back the room reserved past the bytes written.
void GiveBackRoom(int slot);
// Flushes the temporary file to disk and closes it, giving back the room
// reserved past its end; the slot stays held.
FailureNumber FinishReplacement(int slot);
// Puts the temporary files of `slots` in place of their bulletins, all of
// them or, after a failure, none: the old bulletins stay, the temporary files
// are removed. A failure gives the slot of the bulletin it was on. Fails,
// writing nothing, when the folder's path no longer names the folder that
// the lock holds. Frees the slots either way.
struct CommitResult {
  FailureNumber failure = FailureNumber::None;
  int slot = -1;
};
CommitResult CommitReplacements(const std::vector<int>& slots);
// Closes the temporary file if open, removes it and frees the slot.
void AbandonReplacement(int slot);

// From now on every signal that would end the process (but SIGKILL and
// SIGSTOP) leaves no temporary file and the terminal's mode as it was:
// once a temporary file has a name, or the key pause sets the terminal's
// mode, such a signal, unless it was ignored or handled when the handler
// went in, removes every temporary file, restores the terminal and ends the
// process with status 128 + the signal number; before, it ends the process
// by its default action. SIGXFSZ is ignored: a file grown past the size
// limit is a full disk.
void InstallSignalCleanup();

// Holds those signals back until ReleaseSignals (or the end of the process),
// so that the bulletins of a run replace their old versions together or not
// at all.
void HoldSignals();
void ReleaseSignals();

}  // namespace irtall::host
