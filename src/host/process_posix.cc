// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace irtall::host {

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open gives the lowest free descriptor, which is `fd`.
    int opened = open("/dev/null", O_RDWR);
    // Without /dev/null (a bare chroot) the root folder holds the place: a
    // write to it fails, and nothing of ours lands there.
    if (opened < 0)
      opened = open("/", O_RDONLY | O_DIRECTORY);
    if (opened != fd) {
      if (opened >= 0)
        close(opened);
      _exit(127);
    }
  }
}

void EndProcess(int status) {
  // The console and the files have been written out by now; nothing of the C
  // library's stdio holds bytes of ours.
  _exit(status);
}

}  // namespace irtall::host
