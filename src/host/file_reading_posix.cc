// SPDX-License-Identifier: MIT
// Reading the board's files: open, read and close by host descriptor.
#include "host/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "host/drive_tree.h"
#include "host/host_errors.h"
#include "host/interrupted.h"

namespace irtall::host {

OpenResult OpenForReading(std::string_view resolvedName) {
  std::optional<DosPath> path;
  if (FailureNumber failure = ParseFileName(resolvedName, path);
      failure != FailureNumber::None)
    return {.failure = failure};
  Place place = FindPlace(*path, HostOperation::OpenInput);
  if (place.failure == FailureNumber::None && place.hostName.empty())
    place.failure = FailureNumber::FileNotFound;
  if (place.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, place.failure)};
  // The lookup may have opened the file already, or its folder.
  Descriptor fd = std::move(place.opened);
  if (!fd.open()) {
    fd = Descriptor(
        place.folderOpened.open()
            ? RetryOpenAt(place.folderOpened.get(), place.hostName.c_str(),
                          kInputFlags)
            : RetryOpen(JoinPath(place.folder, place.hostName).c_str(),
                        kInputFlags));
    if (!fd.open()) {
      int error = errno;
      // A device fails its open with an errno of its own (a terminal with
      // none to open, ENXIO): it is no file, as a folder or a FIFO is not.
      struct stat target;
      if (error != ENOENT &&
          stat(JoinPath(place.folder, place.hostName).c_str(), &target) == 0 &&
          !S_ISREG(target.st_mode))
        return {.failure = FailureNumber::PathFileAccessError};
      return {.failure = Checked(
                  path->drive,
                  VanishedFailure(error, place, HostOperation::OpenInput))};
    }
  }
  // A file the listing saw as one needs no asking.
  struct stat info;
  if (place.kind != Kind::File &&
      (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)))
    return {.failure = FailureNumber::PathFileAccessError};
  return {.handle = fd.Release()};
}

IoResult ReadHandle(int handle, char* buffer, std::size_t size) {
  // A short read is not taken for the end: FUSE and network file systems may
  // give one in the middle of a file. The end is the read that gives 0.
  ssize_t count = RetryInterrupted([&] { return read(handle, buffer, size); });
  if (count < 0)
    return {.failure = FailureForErrno(errno, HostOperation::Read)};
  return {.count = static_cast<std::size_t>(count)};
}

FailureNumber CloseHandle(int handle) {
  // Linux frees the handle even when close is interrupted.
  if (close(handle) != 0 && errno != EINTR)
    return FailureForErrno(errno, HostOperation::Close);
  return FailureNumber::None;
}

}  // namespace irtall::host
