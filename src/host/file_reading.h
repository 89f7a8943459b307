// SPDX-License-Identifier: MIT
// Files of the board's drives opened by their DOS names and read
// (file_reading_posix.cc).
#pragma once

#include <cstddef>
#include <string_view>

#include "host/failure_number.h"
#include "host/io_result.h"

namespace irtall::host {

// Opening a resolved DOS name ("C:\AREAS\FAREA1.BBS") for reading. Failures
// follow the input table: a missing folder 76, a missing file 53, access
// refused 75, a sharing violation 70, a folder or other non-file 75.
struct OpenResult {
  int handle = -1;
  FailureNumber failure = FailureNumber::None;
};
OpenResult OpenForReading(std::string_view resolvedName);

// Reads up to `size` bytes; a count of 0 is the end of the file.
IoResult ReadHandle(int handle, char* buffer, std::size_t size);
FailureNumber CloseHandle(int handle);

}  // namespace irtall::host
