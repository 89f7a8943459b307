// SPDX-License-Identifier: MIT
// The mapped drives as the run shows them (drive_report_posix.cc).
#pragma once

#include <string>
#include <vector>

namespace irtall::host {

// A mapped drive as the run uses it: where its mapping came from ("--drive",
// "IRTALL_DRIVE_D", "dosbox.conf line 3", "the folder irtall runs in") and
// whether its folder is there.
struct DriveDescription {
  char letter = 'C';
  std::string folder;  // empty for a disk image of DOSBox's, not mapped
  std::string source;
  bool ready = false;
};
std::vector<DriveDescription> DescribeDrives();
// Where a DOSBox disk image on the unmapped drive `letter` was mounted
// ("dosbox.conf line 4"); empty when there is none.
std::string DiskImageSource(char letter);

}  // namespace irtall::host
