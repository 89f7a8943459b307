// SPDX-License-Identifier: MIT
// Plain host files outside the board (a web page, a metrics file) replaced
// whole, so that a reader sees the old file or the new one, never a part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/failure_number.h"

namespace irtall::host {

struct SideFileResult {
  FailureNumber failure = FailureNumber::None;
  std::string problem;  // the system's reason, when it failed
};

// A file to replace: its path (relative to the folder the process runs in)
// and its bytes, the pieces back to back.
struct SideFileWrite {
  std::string path;
  std::vector<std::string_view> pieces;
};

// Puts each file of `files` in place of the old one: written to a temporary
// file in the same folder, given the old file's mode (and owner, where it
// may), flushed to disk, renamed over the old one; once all are renamed,
// each folder is flushed once. The files are written first, all of them,
// and their write-back started, so that the disk takes them together. A
// name that is a symbolic link is replaced by the file, never followed.
// Each file goes on its own: one that cannot be replaced keeps its old file,
// leaves no temporary file, and its result says why, with the failure number
// of that refusal; the others go still. Gives the results in order.
std::vector<SideFileResult> ReplaceSideFiles(
    const std::vector<SideFileWrite>& files);
// ReplaceSideFiles of the one file `path`.
SideFileResult ReplaceSideFile(const std::string& path, std::string_view bytes);

}  // namespace irtall::host
