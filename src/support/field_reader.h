// SPDX-License-Identifier: MIT
// Cutting comma-, blank- and line-separated fields out of an open input file.
#pragma once

#include <string>

namespace irtall::support {

// Starts a field read on `fileNumber`; raises 52 for a number that names no
// open input file.
void BeginFieldRead(int fileNumber);
// A field ended by a comma, a blank or a CR, converted to a number. Raises
// InputPastEndOfFile where the field must begin, and the conversion's
// failures.
float ReadNumberField();
// A field ended by a comma or a CR, or enclosed in double quotes. Raises
// InputPastEndOfFile where the field must begin.
std::string ReadTextField();
void EndFieldRead();

}  // namespace irtall::support
