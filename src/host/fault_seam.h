// SPDX-License-Identifier: MIT
// For tests only: the system calls of the bulletin replacement and of the
// DISPLAY lock can be made to fail, one call at a time, as a failing disk
// would make them fail.
#pragma once

namespace irtall::host {

// Gets the name of the call about to be made ("renameat2", "rename",
// "linkat", "unlink", "fsync", "write", "flock", "open_tmpfile" for the
// open of a nameless file, ...) and gives the errno it
// fails with, or 0 to make the call. nullptr makes every call.
using FaultHook = int (*)(const char* call);
void SetFaultHook(FaultHook hook);

}  // namespace irtall::host
