// SPDX-License-Identifier: MIT
// The board's DOS drives on the host file system: the drive map, the current
// drive and directory, name lookup, directory search, and the open, read,
// write and close calls. Names handed in are DOS names; the host's errors come
// back as failure numbers, never as errno.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/failure_number.h"

namespace irtall::host {

// How drives are set up: `drives` maps letters (upper case) to host folders,
// before the environment's IRTALL_DRIVE_<letter>; `workingFolder` is the
// folder the run counts as started in (empty: the process's own);
// `emulatorFile` a DOSBox configuration file whose [autoexec] maps drives
// before both (empty: none).
struct DriveSetup {
  std::vector<std::pair<char, std::string>> drives;
  std::string workingFolder;
  std::string emulatorFile;
};

// Reads the DOSBox file, IRTALL_DRIVE_A .. IRTALL_DRIVE_Z (either case of
// the letter) and `setup`, and decides the current drive and directory: the
// DOSBox file's when its drive lines set one and no working folder is given,
// else the working folder's. Relative folders are taken from the working
// folder (in the DOSBox file: from the given working folder, else the file's
// own); an empty one leaves its letter unmapped. Gives a one-line explanation
// when the DOSBox file cannot be read, has no [autoexec] or a line that
// cannot be followed (a "~" without HOME), or the working folder cannot be
// entered, lies on no drive or has no DOS name there.
std::optional<std::string> InitialiseDrives(const DriveSetup& setup);
// Whether the last InitialiseDrives got as far as mapping the drives, even
// where it gave an explanation: then only the current drive and directory
// could not be settled, and the drives can still be shown.
bool DrivesMapped();

// What the set-up found worth telling but ran on regardless, one line each:
// DOSBox lines that irtall cannot follow, with their line numbers.
const std::vector<std::string>& DriveSetupNotes();

// A warning of a name lookup, with the key under which it is told once a
// run: a DOSBox short name that more than one host name may have, host
// names that share one DOS name.
struct LookupNote {
  enum class Kind { ShortNameDoubt, SharedName };
  Kind kind;
  std::string key;
  std::string text;
};
// The notes of the name lookups this thread made since it last asked, one
// for each time a lookup met the doubt: telling each once is the caller's,
// in the order the run wants them told.
std::vector<LookupNote> TakeLookupNotes();
// The lookups of this thread start afresh, for a piece of work of their own
// (an area): the notes not taken are dropped, and nothing found before is
// taken over.
void BeginLookups();

// A mapped drive as the run uses it: where its mapping came from ("--drive",
// "IRTALL_DRIVE_D", "dosbox.conf line 3", "the folder irtall runs in") and
// whether its folder is there.
struct DriveDescription {
  char letter = 'C';
  std::string folder;  // empty for a disk image of DOSBox's, not mapped
  std::string source;
  bool ready = false;
};
std::vector<DriveDescription> DescribeDrives();
// Where a DOSBox disk image on the unmapped drive `letter` was mounted
// ("dosbox.conf line 4"); empty when there is none.
std::string DiskImageSource(char letter);

// The current drive letter (upper case) and the current directory of `drive`,
// "\" for the root, else "\DIR\SUB" with no trailing backslash.
char CurrentDrive();
std::string CurrentDirectory(char drive);
// True when any drive letter was mapped explicitly.
bool AnyDriveMapped();

// Directory search for the first entry of any kind matching `name`, as the
// DOS find-first call with every attribute does. `name` is taken as given: a
// relative name goes against the current drive and directory, "." and ".."
// are honoured, '*' and '?' match in the last component. A name that cannot
// match, a missing path, a folder that may not be searched or read and an
// unmapped drive give not found; a drive whose folder is missing gives
// DiskNotReady.
struct SearchResult {
  bool found = false;
  FailureNumber failure = FailureNumber::None;
};
SearchResult FindFirstEntry(std::string_view name);

// Opening a resolved DOS name ("C:\AREAS\FAREA1.BBS") for reading. Failures
// follow the input table: a missing folder 76, a missing file 53, access
// refused 75, a sharing violation 70, a folder or other non-file 75.
struct OpenResult {
  int handle = -1;
  FailureNumber failure = FailureNumber::None;
};
OpenResult OpenForReading(std::string_view resolvedName);
// The search and the open of a file to be read, from one lookup: what
// FindFirstEntry of the resolved name `resolvedName` gives, and when it finds
// the entry, what OpenForReading then gives. Not `answered` for a name with
// no last component or that resolving could not have made: the caller then
// asks the two.
struct SearchAndOpenResult {
  bool answered = false;
  SearchResult search;
  OpenResult open;
};
SearchAndOpenResult OpenIfFound(std::string_view resolvedName);

// Reads up to `size` bytes; a count of 0 is the end of the file.
struct IoResult {
  std::size_t count = 0;
  FailureNumber failure = FailureNumber::None;
};
IoResult ReadHandle(int handle, char* buffer, std::size_t size);
FailureNumber CloseHandle(int handle);

// A bulletin being replaced: its bytes go to a temporary file in the same
// folder, which replaces the bulletin in one rename when it is committed.
// Opening makes the checks of an open for output (a missing folder 76, a
// folder or read-only file of that name 75, a read-only file system 70) and
// gives a slot. Every slot still held when the process ends by a signal has
// its temporary file removed.
struct ReplacementResult {
  int slot = -1;
  FailureNumber failure = FailureNumber::None;
};
ReplacementResult BeginReplacement(std::string_view resolvedName);
// Writes the bytes once; a count below `size` is a short write (a full disk).
IoResult WriteReplacement(int slot, const char* data, std::size_t size);
// Flushes the temporary file to disk and closes it; the slot stays held.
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

// The one place where errno becomes a failure number.
enum class HostOperation { OpenInput, OpenOutput, Create, Read, Write, Close };
FailureNumber FailureForErrno(int error, HostOperation operation);

// What the host holds for a resolved DOS name, for telling the sysop where a
// name led: the host path it stands for (found entries under their host
// names, the rest as the name has them) and the first step on the way that
// is missing or may not be searched. Looks, never fails.
enum class NameStep {
  Found,          // the whole name exists
  DriveUnmapped,  // its drive is not mapped
  DriveMissing,   // its drive's folder does not exist
  FolderMissing,  // a folder on the path does not exist (or is no folder)
  FolderClosed,   // a folder on the path may not be searched
  EntryMissing,   // the folder exists, the last component does not
  NoName,         // no DOS name at all
};
struct NameExplanation {
  NameStep step = NameStep::NoName;
  std::string hostPath;  // the whole name's host path
  // The host path of the step that failed; for a missing or found last
  // component, the folder that holds it.
  std::string stepPath;
  std::string stepName;  // its DOS name (a folder or the drive, "D:")
};
NameExplanation ExplainName(std::string_view resolvedName);
// Who owns the host entry `path`, its mode, and who the run is, where the
// run may not write it: "/srv/bbs/DISPLAY/BULL7.ANS belongs to root, mode
// 0644, and irtall runs as bbs"; empty where it may, or where it is missing.
std::string OwnerNote(const std::string& path);
// The host path of the resolved name of a file that this thread's lookups
// found just before (a file list the run opened), from what they hold,
// asking the host at most once; where they hold too little, ExplainName's.
std::string FoundHostPath(std::string_view resolvedName);
// The host folder of drive `letter`, empty when it is not mapped.
std::string DriveFolder(char letter);

}  // namespace irtall::host
