// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/terminal.h"

namespace irtall::host {

HostFile OpenHostFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return {.problem = std::strerror(errno)};
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return {.problem = "not a regular file"};
  }
  return {.fd = fd, .size = static_cast<std::uint64_t>(status.st_size)};
}

HostRead ReadHostBlock(const HostFile& file, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = read(file.fd, buffer, size);
    if (count >= 0)
      return {.count = static_cast<std::size_t>(count)};
    if (errno != EINTR)
      return {.problem = std::strerror(errno)};
  }
}

void CloseHostFile(HostFile& file) {
  if (file.fd >= 0)
    close(file.fd);
  file.fd = -1;
}

HostFileContent ReadHostFile(const std::string& path, std::size_t limit) {
  HostFile file = OpenHostFile(path);
  if (!file.problem.empty())
    return {.ok = false, .bytes = file.problem};
  const std::string tooLarge =
      limit % (1024 * 1024) == 0
          ? "larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"
          : "larger than " + std::to_string(limit / 1024) + " KiB";
  // Refused before a byte is read: a file of gigabytes would be held whole.
  if (file.size > limit) {
    CloseHostFile(file);
    return {.ok = false, .bytes = tooLarge};
  }
  HostFileContent content{.ok = true, .bytes = {}};
  char buffer[65536];
  for (;;) {
    HostRead read = ReadHostBlock(file, buffer, sizeof buffer);
    if (!read.problem.empty()) {
      content = {.ok = false, .bytes = read.problem};
      break;
    }
    if (read.count == 0)
      break;
    // It may grow while it is read.
    if (content.bytes.size() + read.count > limit) {
      content = {.ok = false, .bytes = tooLarge};
      break;
    }
    content.bytes.append(buffer, read.count);
  }
  CloseHostFile(file);
  return content;
}

}  // namespace irtall::host
