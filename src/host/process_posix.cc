// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace irtall::host {

namespace {

bool outputClosed = false;

// Whether `fd` is closed; `polled` is what one poll of the three streams
// said of it, when it could say.
bool IsClosed(int fd, const pollfd* polled) {
  if (polled != nullptr)
    return (polled->revents & POLLNVAL) != 0;
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void OpenMissingStandardStreams() {
  // One call tells all three: a closed descriptor comes back POLLNVAL, and a
  // timeout of 0 waits for nothing.
  pollfd streams[3] = {{.fd = 0}, {.fd = 1}, {.fd = 2}};
  bool polled = poll(streams, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (!IsClosed(fd, polled ? &streams[fd] : nullptr))
      continue;
    outputClosed |= fd == 1;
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

bool StandardOutputWasClosed() {
  return outputClosed;
}

void EndProcess(int status) {
  // The console and the files have been written out by now; nothing of the C
  // library's stdio holds bytes of ours.
  _exit(status);
}

}  // namespace irtall::host
