// SPDX-License-Identifier: MIT
// Text from outside the program (host paths, configuration lines, names the
// user gave) made safe to show on a terminal: its control characters are
// shown, never obeyed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace irtall::support {

// `text` (UTF-8, or bytes that fail to be) with every control character
// escaped as GNU tools escape names: C0 controls and DEL as \a \b \t \n \v \f
// \r or \ooo, the C1 controls U+0080-U+009F and bytes that are no UTF-8 as
// \ooo for each byte. A backslash stays as it is: DOS names are full of
// them.
std::string ShownText(std::string_view text);

// The length of the UTF-8 sequence at the start of `text`, or 0 where it is
// none: a lead byte below 0xC2 (ASCII included), a stray continuation byte,
// an overlong form, a surrogate, one cut short or past U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace irtall::support
