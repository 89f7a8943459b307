// SPDX-License-Identifier: MIT
// A plain host file outside the board (a web page, a metrics file) replaced
// whole, so that a reader sees the old file or the new one, never a part.
#pragma once

#include <string>
#include <string_view>

#include "host/failure_number.h"

namespace irtall::host {

// Puts `bytes` in place of the file `path` (relative to the folder the
// process runs in): written to a temporary file in the same folder, flushed
// to disk, given the old file's mode (and owner, where it may), renamed over
// the old one, and the folder flushed. A name that is a symbolic link is
// replaced by the file, never followed. When it cannot, the old file stays as
// it was, no temporary file is left, and the result says why, with the failure
// number of that refusal.
struct SideFileResult {
  FailureNumber failure = FailureNumber::None;
  std::string problem;  // the system's reason, when it failed
};
SideFileResult ReplaceSideFile(const std::string& path, std::string_view bytes);

}  // namespace irtall::host
