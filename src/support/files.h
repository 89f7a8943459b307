// SPDX-License-Identifier: MIT
// The table of open files shared by input and output, and closing.
#pragma once

namespace irtall::support {

inline constexpr int kMaxFileNumber = 255;

// Closes `fileNumber`: an output file writes out its buffer first. Nothing
// happens for a number that names no open file.
void CloseFile(int fileNumber);
// Closes every open file at the normal end of a run; the bulletins replace
// their old versions. A failure while closing one is raised after the others
// are closed.
void CloseAllFiles();
// Gives up every open file after a failure: input files are closed, output
// files are removed and their old versions stay.
void AbandonAllFiles();

}  // namespace irtall::support
