// SPDX-License-Identifier: MIT
// The drive table as the run uses it, and where a DOS name lies on the host,
// for the sysop to see.
#include <string>

#include "host/drive_tree.h"
#include "host/file_system.h"

namespace irtall::host {

namespace {

std::string DriveName(std::size_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// Why the folders of `path` are not there: the first one missing, and the
// host folder it was looked for in.
std::string MissingFolder(const DosPath& path) {
  std::string parent = Table().drives[path.drive].root;
  for (std::size_t count = 1; count <= path.folders.size(); ++count) {
    FolderLookup folder = FindFolder(path.drive, path.folders, count);
    if (folder.outcome != Outcome::Found)
      return "no folder " + path.folders[count - 1] + " in " + parent;
    parent = folder.hostPath;
  }
  return "a folder on the path cannot be read";
}

}  // namespace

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

HostLocation LocateOnHost(std::string_view resolvedName) {
  std::optional<DosPath> path;
  FailureNumber failure = ParseFileName(resolvedName, path);
  if (failure == FailureNumber::DeviceUnavailable)
    return {.text = "drive " + DriveName(path->drive) + " is not mapped"};
  if (failure == FailureNumber::DiskNotReady)
    return {.text = "the folder of drive " + DriveName(path->drive) + ", " +
                    Table().drives[path->drive].root + ", does not exist"};
  if (failure != FailureNumber::None)
    return {.text = "not a name of a file"};
  Place place = FindPlace(*path, HostOperation::OpenInput);
  if (place.failure == FailureNumber::PathNotFound)
    return {.text = MissingFolder(*path)};
  if (place.failure != FailureNumber::None)
    return {.text = "a folder on the path cannot be read"};
  if (place.hostName.empty())
    return {.text = "no " + path->last + " in " + place.folder};
  return {.found = true, .text = JoinPath(place.folder, place.hostName)};
}

}  // namespace irtall::host
