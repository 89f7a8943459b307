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

HostFile OpenHostFile(const std::string& path) {
  Descriptor fd(
      RetryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open())
    return {.problem = std::strerror(errno)};
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return {.problem = "not a regular file"};
  return {.fd = std::move(fd),
          .size = static_cast<std::uint64_t>(status.st_size)};
}

HostRead ReadHostBlock(const HostFile& file, char* buffer, std::size_t size) {
  ssize_t count =
      RetryInterrupted([&] { return read(file.fd.get(), buffer, size); });
  if (count < 0)
    return {.problem = std::strerror(errno)};
  return {.count = static_cast<std::size_t>(count)};
}

void CloseHostFile(HostFile& file) {
  file.fd = Descriptor();
}

HostFileContent ReadHostFile(const std::string& path, std::size_t limit) {
  HostFile file = OpenHostFile(path);
  if (!file.problem.empty())
    return {.problem = file.problem};
  const std::string tooLarge =
      limit % (1024 * 1024) == 0
          ? "larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"
          : "larger than " + std::to_string(limit / 1024) + " KiB";
  // Refused before a byte is read: a file of gigabytes would be held whole.
  if (file.size > limit) {
    CloseHostFile(file);
    return {.problem = tooLarge};
  }
  HostFileContent content;
  char buffer[65536];
  for (;;) {
    HostRead read = ReadHostBlock(file, buffer, sizeof buffer);
    if (!read.problem.empty()) {
      content = {.problem = read.problem};
      break;
    }
    if (read.count == 0)
      break;
    // It may grow while it is read.
    if (content.bytes.size() + read.count > limit) {
      content = {.problem = tooLarge};
      break;
    }
    content.bytes.append(buffer, read.count);
  }
  CloseHostFile(file);
  return content;
}

}  // namespace irtall::host
