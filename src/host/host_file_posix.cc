// SPDX-License-Identifier: MIT
#include "host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/descriptor.h"
#include "host/interrupted.h"

namespace irtall::host {

// Opens a regular host file, hands out its bytes in blocks, and builds the whole-file read on the
// same steps: open, read until a count of 0, close. Each failure travels as text in `problem`, so
// a caller looks there before it uses `value`.
Told<HostFile> OpenHostFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
  // refuse it.
  Descriptor fd(
      RetryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open())
    return {.problem = std::strerror(errno)};
  struct stat status {};
  // Asked of the descriptor, not the path, so the file judged is the one read. A folder opens
  // read-only without error and is turned away here.
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return {.problem = "not a regular file"};
  return {.value = {.fd = std::move(fd),
                    .size = static_cast<std::uint64_t>(status.st_size)}};
}

Told<std::size_t> ReadHostBlock(const HostFile& file, char* buffer,
                                std::size_t size) {
  ssize_t count =
      RetryInterrupted([&] { return read(file.fd.get(), buffer, size); });
  if (count < 0)
    return {.problem = std::strerror(errno)};
  return {.value = static_cast<std::size_t>(count)};
}

void CloseHostFile(HostFile& file) {
  file.fd = Descriptor();
}

Told<std::string> ReadHostFile(const std::string& path, std::size_t limit) {
  Told<HostFile> opened = OpenHostFile(path);
  if (opened.problem)
    return {.problem = opened.problem};
  HostFile& file = opened.value;
  // A limit of 1048576 gives "1 MiB", 65536 gives "64 KiB".
  const std::string tooLarge =
      limit % (1024 * 1024) == 0
          ? "larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"
          : "larger than " + std::to_string(limit / 1024) + " KiB";
  // Refused before a byte is read: a file of gigabytes would be held whole.
  if (file.size > limit) {
    CloseHostFile(file);
    return {.problem = tooLarge};
  }
  Told<std::string> content;
  char buffer[65536];
  // Ends on a count of 0, not on `size`: a block may come back short, and the size may have
  // changed.
  for (;;) {
    Told<std::size_t> read = ReadHostBlock(file, buffer, sizeof buffer);
    if (read.problem) {
      content = {.problem = read.problem};
      break;
    }
    if (read.value == 0)
      break;
    // It may grow while it is read.
    if (content.value.size() + read.value > limit) {
      // Replaces what was gathered, so no partial content goes back with a problem.
      content = {.problem = tooLarge};
      break;
    }
    content.value.append(buffer, read.value);
  }
  CloseHostFile(file);
  return content;
}

}  // namespace irtall::host
