// SPDX-License-Identifier: MIT
// Host files read by their host paths, outside the board's drives: a
// bulletin shown, the DOSBox configuration.
#pragma once

#include <cstddef>
#include <string>

#include "host/descriptor.h"

namespace irtall::host {

// A host file read a block at a time, for showing a bulletin. Opening gives
// the system's reason instead when the file cannot be read or is no regular
// file; a read gives the count, 0 at the end, or the reason.
struct HostFile {
  Descriptor fd;
  std::string problem;
};
HostFile OpenHostFile(const std::string& path);
struct HostRead {
  std::size_t count = 0;
  std::string problem;
};
HostRead ReadHostBlock(const HostFile& file, char* buffer, std::size_t size);
void CloseHostFile(HostFile& file);

// The whole content of the host file `path`, for a small file; gives the
// system's reason instead when it cannot be read.
struct HostFileContent {
  std::string bytes;
  std::string problem;  // empty when it was read
};
HostFileContent ReadHostFile(const std::string& path);

}  // namespace irtall::host
