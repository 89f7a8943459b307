// SPDX-License-Identifier: MIT
// Reading the board's files: open, read and close by host descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/drive_tree.h"
#include "host/file_system.h"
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
  // The lookup may have read the file already, opened it, or its folder.
  if (place.bytes)
    return {.handle = MemoryHandle(std::move(*place.bytes))};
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

namespace {

// Handles of files read ahead lie far above every descriptor.
constexpr int kFirstMemoryHandle = 1 << 30;

struct MemoryFile {
  std::string bytes;
  std::size_t position = 0;
};

// Lists may be counted on any thread.
std::mutex memoryMutex;
std::unordered_map<int, MemoryFile> memoryFiles;
int nextMemoryHandle = kFirstMemoryHandle;

bool IsMemoryHandle(int handle) {
  return handle >= kFirstMemoryHandle;
}

IoResult ReadMemory(int handle, char* buffer, std::size_t size) {
  std::lock_guard<std::mutex> hold(memoryMutex);
  auto found = memoryFiles.find(handle);
  if (found == memoryFiles.end())
    return {.failure = FailureNumber::BadFileNameOrNumber};
  MemoryFile& file = found->second;
  std::size_t count = std::min(size, file.bytes.size() - file.position);
  std::memcpy(buffer, file.bytes.data() + file.position, count);
  file.position += count;
  return {.count = count};
}

}  // namespace

int MemoryHandle(std::string bytes) {
  auto after = [](int handle) {
    return handle == std::numeric_limits<int>::max() ? kFirstMemoryHandle
                                                     : handle + 1;
  };
  std::lock_guard<std::mutex> hold(memoryMutex);
  int handle = nextMemoryHandle;
  while (memoryFiles.count(handle) != 0)
    handle = after(handle);
  nextMemoryHandle = after(handle);
  memoryFiles.emplace(handle, MemoryFile{.bytes = std::move(bytes)});
  return handle;
}

IoResult ReadHandle(int handle, char* buffer, std::size_t size) {
  if (IsMemoryHandle(handle))
    return ReadMemory(handle, buffer, size);
  // A short read is not taken for the end: FUSE and network file systems may
  // give one in the middle of a file. The end is the read that gives 0.
  ssize_t count = RetryInterrupted([&] { return read(handle, buffer, size); });
  if (count < 0)
    return {.failure = FailureForErrno(errno, HostOperation::Read)};
  return {.count = static_cast<std::size_t>(count)};
}

FailureNumber CloseHandle(int handle) {
  if (IsMemoryHandle(handle)) {
    std::lock_guard<std::mutex> hold(memoryMutex);
    return memoryFiles.erase(handle) != 0 ? FailureNumber::None
                                          : FailureNumber::BadFileNameOrNumber;
  }
  // Linux frees the handle even when close is interrupted.
  if (close(handle) != 0 && errno != EINTR)
    return FailureForErrno(errno, HostOperation::Close);
  return FailureNumber::None;
}

}  // namespace irtall::host
