// SPDX-License-Identifier: MIT
// Starting and ending the process.
#pragma once

#include <cstdint>

namespace irtall::host {

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file the run opens later takes the place of a standard stream.
// Called before anything else is opened.
void OpenMissingStandardStreams();
// Whether the standard output was closed when the process started (and is
// /dev/null now): output asked for cannot be given there.
bool StandardOutputWasClosed();

// The processors this process may run on (its affinity mask, which taskset
// and cpusets narrow), at least 1.
int UsableProcessors();

// How many descriptors the process may have open at once (its soft
// RLIMIT_NOFILE), as an int.
int DescriptorLimit();

// How many bytes of address space the process may take (its soft
// RLIMIT_AS); the largest value when there is no limit.
std::uint64_t AddressSpaceLimit();

// This process's id, asked of the system once.
int ProcessId();

[[noreturn]] void EndProcess(int status);

}  // namespace irtall::host
