// SPDX-License-Identifier: MIT
// Reading the board's files: open, read and close by host descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "host/drive_tree.h"
#include "host/file_system.h"

namespace irtall::host {

namespace {

// Whether an input file has been read to its end. Every input file is a
// regular file, whose read gives less than it was asked for only at its end
// as it stands then: the read that would only say so is spared.
struct InputHandle {
  bool open = false;
  bool ended = false;
};

// By descriptor. A file may be opened on one thread and read on another,
// so the table is locked.
std::mutex inputMutex;
std::vector<InputHandle> inputHandles;

void NoteOpenInput(int fd) {
  std::lock_guard<std::mutex> lock(inputMutex);
  auto index = static_cast<std::size_t>(fd);
  if (index >= inputHandles.size())
    inputHandles.resize(index + 1);
  inputHandles[index] = {.open = true};
}

// What is known of `fd`; not open for a handle that is no input file.
InputHandle InputOf(int fd) {
  std::lock_guard<std::mutex> lock(inputMutex);
  auto index = static_cast<std::size_t>(fd);
  if (fd < 0 || index >= inputHandles.size())
    return {};
  return inputHandles[index];
}

void SetInput(int fd, InputHandle input) {
  std::lock_guard<std::mutex> lock(inputMutex);
  auto index = static_cast<std::size_t>(fd);
  if (fd >= 0 && index < inputHandles.size() && inputHandles[index].open)
    inputHandles[index] = input;
}

}  // namespace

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
    if (!fd.open())
      return {.failure = Checked(
                  path->drive,
                  VanishedFailure(errno, place, HostOperation::OpenInput))};
  }
  // A file the listing saw as one needs no asking.
  struct stat info;
  if (place.kind != Kind::File &&
      (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)))
    return {.failure = FailureNumber::PathFileAccessError};
  NoteOpenInput(fd.get());
  return {.handle = fd.Release()};
}

IoResult ReadHandle(int handle, char* buffer, std::size_t size) {
  InputHandle input = InputOf(handle);
  if (input.ended)
    return {};
  ssize_t count;
  do {
    count = read(handle, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0)
    return {.failure = FailureForErrno(errno, HostOperation::Read)};
  if (input.open && count > 0 && static_cast<std::size_t>(count) < size)
    SetInput(handle, {.open = true, .ended = true});
  return {.count = static_cast<std::size_t>(count)};
}

FailureNumber CloseHandle(int handle) {
  SetInput(handle, {});
  // Linux frees the handle even when close is interrupted.
  if (close(handle) != 0 && errno != EINTR)
    return FailureForErrno(errno, HostOperation::Close);
  return FailureNumber::None;
}

}  // namespace irtall::host
