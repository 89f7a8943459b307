// SPDX-License-Identifier: MIT
// The drive table as the run uses it, for the sysop to see.
#include "host/drive_report.h"

#include <string>

#include "host/drive_tree.h"

namespace irtall::host {

std::vector<DriveDescription> DescribeDrives() {
  std::vector<DriveDescription> drives;
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    const Drive& entry = Table().drives[drive];
    if (entry.mapped || entry.image)
      drives.push_back({.letter = static_cast<char>('A' + drive),
                        .folder = entry.mapped ? entry.root : "",
                        .source = entry.source,
                        .ready = entry.mapped && IsFolder(entry.root)});
  }
  return drives;
}

std::string DiskImageSource(char letter) {
  std::size_t drive = DriveIndex(letter);
  if (drive == kNoDrive || !Table().drives[drive].image)
    return "";
  return Table().drives[drive].source;
}

}  // namespace irtall::host
