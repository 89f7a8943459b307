// SPDX-License-Identifier: MIT
// The key pause: waiting for one key press at the terminal.
#pragma once

namespace irtall::host {

// Pauses briefly, discards keys typed ahead, then waits for one key without
// echo. The terminal's mode is restored afterwards, and also by
// RestoreTerminal when a signal ends the process during the wait.
void WaitForKeyPress();
// Puts back the terminal mode saved by a wait in progress; safe in a signal
// handler.
void RestoreTerminal();

}  // namespace irtall::host
