// SPDX-License-Identifier: MIT
// What the machine gives the process: its processors and its descriptors.
// Apart from the process's start and end, which the in-process fuzzer
// replaces.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <thread>

#include "host/drive_tree.h"
#include "host/process.h"

namespace irtall::host {

int UsableProcessors() {
  // One call, where the C library reads a file of the kernel's in three.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1, CPU_COUNT(&set));
  // More processors than the set can hold.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int RunnableThreads() {
  // "0.52 0.61 0.58 3/812 40412": the fourth field counts them.
  Descriptor fd(RetryOpen("/proc/loadavg", O_RDONLY | O_CLOEXEC));
  if (!fd.open())
    return 0;
  char text[128];
  ssize_t count;
  do {
    count = read(fd.get(), text, sizeof text - 1);
  } while (count < 0 && errno == EINTR);
  if (count <= 0)
    return 0;
  text[count] = '\0';
  int running = 0;
  if (std::sscanf(text, "%*s %*s %*s %d/", &running) != 1)
    return 0;
  return running;
}

int DescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(limit.rlim_cur);
}

}  // namespace irtall::host

namespace irtall::host {

std::uint64_t AddressSpaceLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace irtall::host
