// SPDX-License-Identifier: MIT
// The console's platform side: what the standard handles are, the terminal's
// size and character set, and writing bytes to the standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace irtall::host {

struct TerminalFacts {
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;  // asked only when the output is one
  int columns = 80;
  int rows = 25;
  bool utf8 = false;    // the locale's character set is UTF-8
  bool colour = false;  // colour sequences wanted (not NO_COLOR, not dumb)
  // The standard error is the very file, pipe or socket of the output: a
  // log of both streams.
  bool errorSharesOutput = false;
};

// Decided once, at the start of the run.
TerminalFacts ReadTerminalFacts();

// Writes every byte to the standard output; a failing write is ignored.
void WriteStandardOutput(std::string_view bytes);
// The same, for output the user asked for (--help): gives the system's
// reason when a write fails.
Problem WriteStandardOutputChecked(std::string_view bytes);
// Writes to the standard error, for messages outside the DOS console.
void WriteStandardError(std::string_view bytes);

}  // namespace irtall::host
