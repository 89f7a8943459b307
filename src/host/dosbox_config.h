// SPDX-License-Identifier: MIT
// A DOSBox configuration file read for its drives: what the mount, drive and
// cd lines of its [autoexec] section leave once they have run, worked out
// without running anything or touching the file system.
#pragma once

#include <array>
#include <functional>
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
  // A line that cannot be followed at all (a "~" without a home folder);
  // the drives are not to be used then.
  std::optional<EmulatorNote> error;
};

// The home folder of `user`, or of the user who runs when `user` is empty;
// none when there is no such user, or no HOME.
using HomeLookup =
    std::function<std::optional<std::string>(std::string_view user)>;

// Reads the configuration `text`. Relative folders are taken from
// `startFolder`; a folder that starts with "~" or "~user" is taken from the
// home folder `home` gives, as DOSBox takes it. Lines are counted from 1.
EmulatorSetup ReadDosboxSetup(std::string_view text,
                              std::string_view startFolder,
                              const HomeLookup& home);

}  // namespace irtall::host
