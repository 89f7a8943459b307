// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  return {.fd = fd};
}

HostRead ReadHostFile(const HostFile& file, char* buffer, std::size_t size) {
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

}  // namespace irtall::host
