// SPDX-License-Identifier: MIT
// Where a DOS name leads on the host, for telling the sysop
// (name_explanation_posix.cc).
#pragma once

#include <string>
#include <string_view>

namespace irtall::host {

// What the host holds for a resolved DOS name, for telling the sysop where a
// name led: the host path it stands for (found entries under their host
// names, the rest as the name has them) and the first step on the way that
// is missing or may not be searched. Looks, never fails.
enum class NameStep {
  Found,          // the whole name exists
  DriveUnmapped,  // its drive is not mapped
  DriveMissing,   // its drive's folder does not exist
  FolderMissing,  // a folder on the path does not exist (or is no folder)
  FolderClosed,   // a folder on the path may not be searched
  EntryMissing,   // the folder exists, the last component does not
  NoName,         // no DOS name at all
};
struct NameExplanation {
  NameStep step = NameStep::NoName;
  std::string hostPath;  // the whole name's host path
  // The host path of the step that failed; for a missing or found last
  // component, the folder that holds it.
  std::string stepPath;
  std::string stepName;  // its DOS name (a folder or the drive, "D:")
};
NameExplanation ExplainName(std::string_view resolvedName);
// Who owns the host entry `path`, its mode, and who the run is, where the
// run may not write it: "/srv/bbs/DISPLAY/BULL7.ANS belongs to root, mode
// 0644, and irtall runs as bbs"; empty where it may, or where it is missing.
std::string OwnerNote(const std::string& path);
// The host folder of drive `letter`, empty when it is not mapped.
std::string DriveFolder(char letter);

}  // namespace irtall::host
