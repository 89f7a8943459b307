// SPDX-License-Identifier: MIT
// Host descriptors: one held open and closed when it is let go, and the
// opens that give them.
#pragma once

#include <utility>

namespace irtall::host {

// An open host descriptor, closed when it is let go.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // The descriptor, which the caller now closes.
  int Release() { return std::exchange(fd_, -1); }
  // Closes it now, for a caller that must hear how the close went: gives
  // close(2)'s result, -1 with errno when it failed. The descriptor is gone
  // either way; an interrupted close (EINTR) closed it too.
  int Close();

 private:
  int fd_ = -1;
};

// open(2), again while interrupted; gives the descriptor or -1 with errno.
int RetryOpen(const char* path, int flags, unsigned mode = 0);
// openat(2), again while interrupted.
int RetryOpenAt(int folder, const char* path, int flags, unsigned mode = 0);

}  // namespace irtall::host
