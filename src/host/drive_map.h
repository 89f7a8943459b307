// SPDX-License-Identifier: MIT
// The board's DOS drives on the host: the drive map and the current drive
// and directory (drive_map_posix.cc).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The current drive letter (upper case) and the current directory of `drive`,
// "\" for the root, else "\DIR\SUB" with no trailing backslash.
char CurrentDrive();
std::string CurrentDirectory(char drive);
// True when any drive letter was mapped explicitly.
bool AnyDriveMapped();

}  // namespace irtall::host
