// SPDX-License-Identifier: MIT
// Reading the board's files: open, read and close by host descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "host/drive_tree.h"
#include "host/file_system.h"

namespace irtall::host {

namespace {

// An input file's size when it was opened, and how far it has been read. A
// read that gives less than it was asked for, ending exactly at that size,
// has met the end of the file: the read that would only say so is spared.
struct InputHandle {
  bool open = false;
  bool ended = false;
  off_t size = 0;
  off_t offset = 0;
};

std::vector<InputHandle> inputHandles;

void NoteOpenInput(int fd, off_t size) {
  auto index = static_cast<std::size_t>(fd);
  if (index >= inputHandles.size())
    inputHandles.resize(index + 1);
  inputHandles[index] = {.open = true, .size = size};
}

InputHandle* OpenInput(int fd) {
  auto index = static_cast<std::size_t>(fd);
  if (fd < 0 || index >= inputHandles.size() || !inputHandles[index].open)
    return nullptr;
  return &inputHandles[index];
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
  // O_NONBLOCK keeps a FIFO of that name from holding the run.
  int fd = RetryOpen(JoinPath(place.folder, place.hostName).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return {.failure = Checked(
                path->drive,
                VanishedFailure(errno, place, HostOperation::OpenInput))};
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return {.failure = FailureNumber::PathFileAccessError};
  }
  NoteOpenInput(fd, info.st_size);
  return {.handle = fd};
}

IoResult ReadHandle(int handle, char* buffer, std::size_t size) {
  InputHandle* input = OpenInput(handle);
  if (input != nullptr && input->ended)
    return {};
  ssize_t count;
  do {
    count = read(handle, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0)
    return {.failure = FailureForErrno(errno, HostOperation::Read)};
  if (input != nullptr && count > 0) {
    input->offset += count;
    input->ended =
        static_cast<std::size_t>(count) < size && input->offset == input->size;
  }
  return {.count = static_cast<std::size_t>(count)};
}

FailureNumber CloseHandle(int handle) {
  if (InputHandle* input = OpenInput(handle))
    *input = InputHandle{};
  // Linux frees the handle even when close is interrupted.
  if (close(handle) != 0 && errno != EINTR)
    return FailureForErrno(errno, HostOperation::Close);
  return FailureNumber::None;
}

}  // namespace irtall::host
