// SPDX-License-Identifier: MIT
// Files of the board's drives opened by their DOS names and read
// (file_reading_posix.cc).
#pragma once

#include <cstddef>
#include <string_view>

#include "host/result.h"

namespace irtall::host {

// Opening a resolved DOS name ("C:\AREAS\FAREA1.BBS") for reading. Failures
// follow the input table: a missing folder 76, a missing file 53, access
// refused 75, a sharing violation 70, a folder or other non-file 75. The
// value is the handle that ReadHandle and CloseHandle take.
Result<int> OpenForReading(std::string_view resolvedName);
// The search and the open of a file to be read, from one lookup: what
// FindFirstEntry of the resolved name `resolvedName` gives, and when it finds
// the entry, what OpenForReading then gives. Not `answered` for a name with
// no last component or that resolving could not have made: the caller then
// asks the two.
struct SearchAndOpenResult {
  bool answered = false;
  Result<bool> search;
  Result<int> open;
};
SearchAndOpenResult OpenIfFound(std::string_view resolvedName);

// Reads up to `size` bytes; a count of 0 is the end of the file.
Result<std::size_t> ReadHandle(int handle, char* buffer, std::size_t size);
FailureNumber CloseHandle(int handle);

}  // namespace irtall::host
