// SPDX-License-Identifier: MIT
#include "host/dos_names.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace irtall::host {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsWildcard(char byte) {
  return byte == '*' || byte == '?';
}

bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

// A long name as DOSBox shortens it: the part before the first dot, and the
// dot and first three characters of the last extension.
struct LongForm {
  std::string base;
  std::string extension;
};

std::optional<LongForm> LongFormOf(std::string_view hostName) {
  std::string name;
  bool blanksRemoved = false;
  for (char byte : hostName) {
    if (byte == ' ')
      blanksRemoved = true;
    else
      name += DosUpper(byte);
  }
  bool needed = blanksRemoved;
  std::size_t dot = name.find('.');
  if (dot != std::string::npos && name.size() - dot > kExtensionLength + 1) {
    name.erase(0, name.find_first_not_of('.'));
    needed = true;
    dot = name.find('.');
  }
  std::size_t length = std::min(dot, name.size());
  if (!needed && length <= kNameLength)
    return std::nullopt;
  LongForm form{.base = name.substr(0, length)};
  if (dot != std::string::npos)
    form.extension = name.substr(name.rfind('.'), kExtensionLength + 1);
  return form;
}

// The long form of each of a folder's host names, in the order it lists
// them. A name that fits 8.3 as it stands needs none, unless it is the twin
// of one listed before it that differs only in case (Files after FILES):
// only one of them can have the name, the exact one first, else the first
// listed; the others get short names as long names do.
std::vector<std::optional<LongForm>> LongForms(
    const std::vector<std::string>& hostNames) {
  std::vector<std::optional<LongForm>> forms;
  std::vector<std::optional<std::string>> fitted(hostNames.size());
  for (std::size_t at = 0; at < hostNames.size(); ++at) {
    forms.push_back(LongFormOf(hostNames[at]));
    if (!forms.back())
      fitted[at] = FitComponent(hostNames[at], Wildcards::Refused);
  }
  // The name each fitted name goes to.
  std::unordered_map<std::string_view, std::size_t> taken;
  for (std::size_t at = 0; at < hostNames.size(); ++at) {
    if (!fitted[at])
      continue;
    auto [entry, first] = taken.emplace(*fitted[at], at);
    if (!first && hostNames[at] == *fitted[at] &&
        hostNames[entry->second] != *fitted[entry->second])
      entry->second = at;
  }
  for (std::size_t at = 0; at < hostNames.size(); ++at) {
    if (!fitted[at] || taken.at(*fitted[at]) == at)
      continue;
    const std::string& name = *fitted[at];
    std::size_t dot = std::min(name.find('.'), name.size());
    forms[at] =
        LongForm{.base = name.substr(0, dot), .extension = name.substr(dot)};
  }
  return forms;
}

// The first characters of `base` that a short name numbered `number` keeps.
std::string ShortPrefix(const std::string& base, const std::string& number) {
  return base.substr(0, kNameLength - number.size() - 1);
}

}  // namespace

char DosUpper(char byte) {
  if (byte >= 'a' && byte <= 'z')
    return static_cast<char>(byte - 'a' + 'A');
  return byte;
}

bool IsRefusedNameByte(unsigned char byte) {
  if (byte < 0x20)
    return true;
  switch (byte) {
  case '"':
  case '+':
  case ',':
  case ':':
  case ';':
  case '<':
  case '=':
  case '>':
  case '[':
  case ']':
  case '|': return true;
  default: return false;
  }
}

namespace {

// What fitting a component must know of each byte.
enum ByteClass : unsigned char { kPlain, kLower, kRefused, kWildcard, kDot };

std::array<ByteClass, 256> MakeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (unsigned byte = 0; byte < classes.size(); ++byte) {
    char text = static_cast<char>(byte);
    classes[byte] = IsRefusedNameByte(static_cast<unsigned char>(byte))
                        ? kRefused
                    : IsWildcard(text)       ? kWildcard
                    : text == '.'            ? kDot
                    : DosUpper(text) != text ? kLower
                                             : kPlain;
  }
  return classes;
}

// Every name of every lookup passes through here, byte by byte.
const std::array<ByteClass, 256> kByteClasses = MakeByteClasses();

}  // namespace

std::optional<std::string> FitComponent(std::string_view component,
                                        Wildcards wildcards) {
  if (component.empty() || component.front() == '.')
    return std::nullopt;
  // At most eight name bytes, the dot and three extension bytes.
  char fitted[kNameLength + 1 + kExtensionLength];
  std::size_t size = 0;
  bool inExtension = false;
  std::size_t nameLength = 0;
  std::size_t extensionLength = 0;
  for (char byte : component) {
    ByteClass kind = kByteClasses[static_cast<unsigned char>(byte)];
    if (kind == kRefused ||
        (kind == kWildcard && wildcards == Wildcards::Refused))
      return std::nullopt;
    if (kind == kDot) {
      if (inExtension)
        return std::nullopt;
      inExtension = true;
      fitted[size++] = '.';
      continue;
    }
    if (!inExtension && nameLength == kNameLength) {
      inExtension = true;
      fitted[size++] = '.';
    }
    char upper = kind == kLower ? static_cast<char>(byte - 'a' + 'A') : byte;
    if (!inExtension) {
      fitted[size++] = upper;
      ++nameLength;
    } else if (extensionLength++ < kExtensionLength) {
      fitted[size++] = upper;
    }
  }
  // "FILE." names the same entry as "FILE", as it does on DOS.
  if (fitted[size - 1] == '.')
    --size;
  return std::string(fitted, size);
}

bool IsShortNameForm(std::string_view component) {
  std::size_t tilde = component.find('~');
  if (tilde == std::string_view::npos)
    return false;
  std::size_t end = std::min(component.find('.', tilde), component.size());
  if (end == tilde + 1 || component[tilde + 1] == '0')
    return false;
  for (std::size_t at = tilde + 1; at < end; ++at)
    if (!IsDigit(component[at]))
      return false;
  return true;
}

std::vector<std::string> DosboxShortNames(
    const std::vector<std::string>& hostNames) {
  std::vector<std::string> shortNames;
  std::vector<std::pair<std::string, int>> counts;  // by first six characters
  for (const std::optional<LongForm>& form : LongForms(hostNames)) {
    if (!form) {
      shortNames.emplace_back();
      continue;
    }
    std::string key = form->base.substr(0, kNameLength - 2);
    auto count = std::find_if(counts.begin(), counts.end(),
                              [&key](const auto& c) { return c.first == key; });
    if (count == counts.end())
      count = counts.insert(counts.end(), {key, 0});
    std::string number = std::to_string(++count->second);
    shortNames.push_back(ShortPrefix(form->base, number) + "~" + number +
                         form->extension);
  }
  return shortNames;
}

ShortNameMatch MatchShortName(std::string_view component,
                              const std::vector<std::string>& hostNames) {
  ShortNameMatch result;
  if (!IsShortNameForm(component))
    return result;
  std::size_t tilde = component.find('~');
  std::size_t dot = std::min(component.find('.', tilde), component.size());
  std::string_view prefix = component.substr(0, tilde);
  std::string number(component.substr(tilde + 1, dot - tilde - 1));
  std::string_view extension = component.substr(dot);
  std::vector<std::string> shortNames = DosboxShortNames(hostNames);
  std::vector<std::optional<LongForm>> forms = LongForms(hostNames);
  for (std::size_t at = 0; at < hostNames.size(); ++at) {
    if (shortNames[at].empty())
      continue;
    if (!result.match && shortNames[at] == component)
      result.match = at;
    // Another order of the folder would give this name the same number.
    const std::optional<LongForm>& form = forms[at];
    if (ShortPrefix(form->base, number) == prefix &&
        form->extension == extension)
      result.candidates.push_back(at);
  }
  if (result.candidates.size() < 2)
    result.candidates.clear();
  return result;
}

bool IsDosSeparator(char byte) {
  return byte == '\\' || byte == '/';
}

bool AddDosComponents(std::string_view path,
                      std::vector<std::string>& components,
                      Wildcards lastComponent) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsDosSeparator(path[end]))
      ++end;
    bool last = end == path.size();
    std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (components.empty())
        return false;
      components.pop_back();
    } else if (component != ".") {
      // An empty component (a doubled or trailing separator) names nothing.
      std::optional<std::string> fitted =
          FitComponent(component, last ? lastComponent : Wildcards::Refused);
      if (!fitted)
        return false;
      components.push_back(std::move(*fitted));
    }
    if (last)
      return true;
    start = end + 1;
  }
}

}  // namespace irtall::host
