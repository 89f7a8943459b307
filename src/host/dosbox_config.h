// SPDX-License-Identifier: MIT
// A DOSBox configuration file read for its drives: what the mount, drive and
// cd lines of its [autoexec] section leave once they have run, worked out
// without running anything or touching the file system.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace irtall::host {

// One drive the [autoexec] left mounted.
struct EmulatorMount {
  std::string folder;  // the host folder, joined to the start folder
  int line = 0;        // the line that mounted it
  bool image = false;  // an imgmount: a disk image, no host folder
};

// A line that did not do what it says, or that irtall cannot follow.
struct EmulatorNote {
  int line = 0;
  std::string text;
};

struct EmulatorSetup {
  bool hasAutoexec = false;
  std::array<std::optional<EmulatorMount>, 26> drives;  // by letter, A first
  // The current drive the drive lines leave, or '\0' when none changed it
  // (DOSBox then stays on its own Z:), and the line that made it current.
  char currentDrive = '\0';
  int currentDriveLine = 0;
  // Each drive's current directory in DOS form: "\" or "\BBS\FILES".
  std::array<std::string, 26> directories;
  std::vector<EmulatorNote> notes;
};

// Reads the configuration `text`. Relative folders are taken from
// `startFolder`, and a leading "~" is `home`. Lines are counted from 1.
EmulatorSetup ReadDosboxSetup(std::string_view text,
                              std::string_view startFolder,
                              std::string_view home);

}  // namespace irtall::host
