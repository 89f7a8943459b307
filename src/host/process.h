// Ending the process.
#pragma once

namespace irtall::host {

[[noreturn]] void EndProcess(int status);

}  // namespace irtall::host
