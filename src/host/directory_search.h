// SPDX-License-Identifier: MIT
// Directory search on the board's drives (directory_search_posix.cc).
#pragma once

#include <string_view>

#include "host/failure_number.h"

namespace irtall::host {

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

}  // namespace irtall::host
