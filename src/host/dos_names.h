// SPDX-License-Identifier: MIT
// The platform's form of a name component: upper case, at most eight
// characters, a dot and at most three. Shared by name resolution, lookup of
// host entries and directory search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace irtall::host {

// 'a'..'z' become 'A'..'Z'; every other byte stays.
char DosUpper(char byte);

// True for the bytes no component may hold: below 0x20, and
// " + , : ; < = > [ ] |.
bool IsRefusedNameByte(unsigned char byte);

enum class Wildcards { Refused, Allowed };

// `component` upper-cased and fitted to 8.3: a ninth character before any dot
// gets a dot in front of it, and characters beyond the third after the dot
// are dropped. Gives nothing for a refused component: a refused byte, a second
// dot (an inserted one counts), a leading dot, a wildcard unless allowed, or
// an empty component. "." and ".." are the caller's to handle.
std::optional<std::string> FitComponent(std::string_view component,
                                        Wildcards wildcards);

// Both '\\' and '/' separate the components of a DOS name.
bool IsDosSeparator(char byte);

// Adds the fitted components of `path` to `components`: "." is dropped and
// ".." takes the one before it away. False when a component is refused or
// ".." would climb above the root. Only the last component may hold
// wildcards, and only when `lastComponent` allows them.
bool AddDosComponents(std::string_view path,
                      std::vector<std::string>& components,
                      Wildcards lastComponent);

}  // namespace irtall::host
