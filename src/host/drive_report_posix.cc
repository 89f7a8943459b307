// SPDX-License-Identifier: MIT
// The drive table as the run uses it, for the sysop to see.
#include <string>

#include "host/drive_tree.h"
#include "host/file_system.h"

namespace irtall::host {

std::vector<DriveDescription> DescribeDrives() {
  std::vector<DriveDescription> drives;
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    const Drive& entry = Table().drives[drive];
    if (entry.mapped)
      drives.push_back({.letter = static_cast<char>('A' + drive),
                        .folder = entry.root,
                        .source = entry.source,
                        .ready = IsFolder(entry.root)});
  }
  return drives;
}

}  // namespace irtall::host
