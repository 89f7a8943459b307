// SPDX-License-Identifier: MIT
// How a code page 437 byte shows on a terminal of today.
#pragma once

#include <string>

namespace irtall::support {

enum class Charset { Utf8, Ascii };

// Appends what `byte` shows on a PC screen: its character in UTF-8, glyphs
// for the control bytes included (NUL as a blank), or for a terminal that is
// not UTF-8 the printable ASCII bytes as they are and '?' for the rest.
void AppendShownByte(std::string& out, char byte, Charset charset);

}  // namespace irtall::support
