// SPDX-License-Identifier: MIT
// Text output files by file number: 512-byte buffers, CR LF after every line,
// no conversion. A bulletin is written to a temporary file that replaces it
// only when the run has closed every output file; after a failure the old
// bulletin stays as it was.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace irtall::support {

inline constexpr std::size_t kOutputBlockSize = 512;

// Opens `name` for output as `fileNumber`; raises 52, 55, 64, 76, 75, 70, 67,
// 53.
void OpenForOutput(std::string_view name, int fileNumber);
// Writes the texts back to back, then CR LF. Raises 52, 54, and the write-out
// failures (61 for a full disk).
void PrintLine(int fileNumber, std::initializer_list<std::string_view> texts);
// From now on every byte printed to `fileNumber` is also appended to `copy`
// (the web page shows the colour bulletin); nullptr stops it.
void CopyOutput(int fileNumber, std::string* copy);

}  // namespace irtall::support
