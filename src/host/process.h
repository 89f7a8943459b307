// SPDX-License-Identifier: MIT
// Ending the process.
#pragma once

namespace irtall::host {

[[noreturn]] void EndProcess(int status);

}  // namespace irtall::host
