// SPDX-License-Identifier: MIT
// Starting and ending the process.
#pragma once

namespace irtall::host {

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file the run opens later takes the place of a standard stream.
// Called before anything else is opened.
void OpenMissingStandardStreams();

[[noreturn]] void EndProcess(int status);

}  // namespace irtall::host
