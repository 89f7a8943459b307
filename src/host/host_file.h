// SPDX-License-Identifier: MIT
// Host files read by their host paths, outside the board's drives: a
// bulletin shown, the DOSBox configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/descriptor.h"
#include "host/result.h"

namespace irtall::host {

// A host file read a block at a time, for showing a bulletin. Opening gives
// the system's reason instead when the file cannot be read or is no regular
// file; a read gives the count, 0 at the end, or the reason.
struct HostFile {
  Descriptor fd;
  std::uint64_t size = 0;  // as it was when opened
};
Told<HostFile> OpenHostFile(const std::string& path);
Told<std::size_t> ReadHostBlock(const HostFile& file, char* buffer,
                                std::size_t size);
void CloseHostFile(HostFile& file);

// The whole content of the host file `path`, for a small file; gives the
// system's reason instead when it cannot be read, and "larger than N KiB"
// when it holds more than `limit` bytes, without reading it.
Told<std::string> ReadHostFile(const std::string& path,
                               std::size_t limit = SIZE_MAX);

}  // namespace irtall::host
