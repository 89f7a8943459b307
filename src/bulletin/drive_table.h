// SPDX-License-Identifier: MIT
// The drive table a run would use, shown to the sysop (--drives).
#pragma once

#include <optional>
#include <string>

namespace irtall::bulletin {

// Writes, in UTF-8 on the standard output, each mapped drive with its host
// folder, where the mapping came from and whether the folder is there; the
// current drive and directory; and for every area of AREAS\FAREA1.BBS the
// host path of its file list, or why it has none. Reads the area list as a
// run does, writes nothing in the board, and ends the process with status 0;
// raises what reading the area list raises. A drive whose folder is missing
// is a line of the table, as is `placeProblem`, why the current drive and
// directory could not be settled: then no area is looked for.
[[noreturn]] void ShowDriveTable(
    const std::optional<std::string>& placeProblem);

}  // namespace irtall::bulletin
