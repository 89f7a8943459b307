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

// ---- DOSBox short names -------------------------------------------------

// True for a fitted component of the form PREFIX~N or PREFIX~N.EXT, N a
// number from 1, the form DOSBox gives a long host name.
bool IsShortNameForm(std::string_view component);

// The short name DOSBox gives each of a folder's host names, which are in
// the order the folder lists them; "" for a name that needs none. A name
// needs one when, upper-cased and without its blanks, blanks were removed,
// its part before the first dot is longer than 8, or its extension longer
// than 3 (leading dots are then dropped). The short name is the first
// characters of that part, as many as leave room within 8 for "~N", then
// "~N", then the dot and first three characters of the last extension; N
// counts from 1 the names so far with the same first six characters. Of
// names that differ only in case (Files, files), one has the name as it
// stands, the exact one (FILES) first, else the first listed; the others
// get short names (FILES~1) as long names do.
// A limit: DOSBox numbers more than nine names of one prefix in an order of
// its own, which this follows only as far as the listing order goes.
std::vector<std::string> DosboxShortNames(
    const std::vector<std::string>& hostNames);

// Which host name has the short name `component`, and, when more than one
// could have it in another listing order (the same first characters and
// extension), all of them, in listing order.
struct ShortNameMatch {
  std::optional<std::size_t> match;
  std::vector<std::size_t> candidates;
};
ShortNameMatch MatchShortName(std::string_view component,
                              const std::vector<std::string>& hostNames);

}  // namespace irtall::host
