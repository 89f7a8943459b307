// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/terminal.h"

namespace irtall::host {

HostFileContent ReadHostFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return {.ok = false, .bytes = std::strerror(errno)};
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return {.ok = false, .bytes = "not a regular file"};
  }
  HostFileContent content{.ok = true, .bytes = {}};
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      content = {.ok = false, .bytes = std::strerror(errno)};
      break;
    }
    if (count == 0)
      break;
    content.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return content;
}

}  // namespace irtall::host
