// SPDX-License-Identifier: MIT
#include "host/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/interrupted.h"

namespace irtall::host {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Close() {
  // Release sets fd_ to -1 before close runs, so the destructor cannot close the number again;
  // with nothing held the result is 0.
  return fd_ >= 0 ? close(Release()) : 0;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0)
    close(fd_);
}

int RetryOpen(const char* path, int flags, unsigned mode) {
  // Without O_CREAT or O_TMPFILE in `flags`, open ignores the mode.
  return RetryInterrupted(
      [&] { return open(path, flags, static_cast<mode_t>(mode)); });
}

int RetryOpenAt(int folder, const char* path, int flags, unsigned mode) {
  return RetryInterrupted(
      [&] { return openat(folder, path, flags, static_cast<mode_t>(mode)); });
}

}  // namespace irtall::host
