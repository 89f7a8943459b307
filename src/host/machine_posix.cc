// SPDX-License-Identifier: MIT
// What the machine gives the process: its processors and its descriptors.
// Apart from the process's start and end, which the in-process fuzzer
// replaces.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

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

namespace {

// 0 until asked, and again in a child that fork makes.
std::atomic<pid_t> processId{0};

}  // namespace

int ProcessId() {
  pid_t pid = processId.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, [] {
      processId.store(0, std::memory_order_relaxed);
    });
    static_cast<void>(registered);
    pid = getpid();
    processId.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace irtall::host
