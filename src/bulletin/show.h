// SPDX-License-Identifier: MIT
// Showing a bulletin on the terminal as a caller of the board sees it.
#pragma once

#include <string>

#include "bulletin/options.h"

namespace irtall::bulletin {

// Shows the host file `path` a block at a time: code page 437 as the
// terminal's characters; SGR sequences of colour and intensity passed through
// when `colour` says so (auto: on a terminal, unless NO_COLOR), and every
// other escape sequence and control byte shown as glyphs; a line that is
// "@CLS@" alone clears a terminal's screen. Gives the exit status.
int ShowBulletin(const std::string& path, ColourChoice colour);

}  // namespace irtall::bulletin
