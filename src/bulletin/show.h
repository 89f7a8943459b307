// SPDX-License-Identifier: MIT
// Showing a bulletin on the terminal as a caller of the board sees it.
#pragma once

#include <string>

namespace irtall::bulletin {

// Shows the host file `path`: code page 437 as the terminal's characters,
// its SGR colour sequences passed through, every other control byte shown
// as its glyph, "@CLS@" clearing a terminal's screen. Gives the exit status.
int ShowBulletin(const std::string& path);

}  // namespace irtall::bulletin
