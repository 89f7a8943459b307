// SPDX-License-Identifier: MIT
#include "host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/interrupted.h"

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
  return {.fd = fd};
}

HostRead ReadHostBlock(const HostFile& file, char* buffer, std::size_t size) {
  ssize_t count = RetryInterrupted([&] { return read(file.fd, buffer, size); });
  if (count < 0)
    return {.problem = std::strerror(errno)};
  return {.count = static_cast<std::size_t>(count)};
}

void CloseHostFile(HostFile& file) {
  if (file.fd >= 0)
    close(file.fd);
  file.fd = -1;
}

HostFileContent ReadHostFile(const std::string& path) {
  HostFile file = OpenHostFile(path);
  if (!file.problem.empty())
    return {.ok = false, .bytes = file.problem};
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
    content.bytes.append(buffer, read.count);
  }
  CloseHostFile(file);
  return content;
}

}  // namespace irtall::host
