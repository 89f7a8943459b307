// SPDX-License-Identifier: MIT
#include "host/dos_names.h"

namespace irtall::host {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsWildcard(char byte) {
  return byte == '*' || byte == '?';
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

std::optional<std::string> FitComponent(std::string_view component,
                                        Wildcards wildcards) {
  if (component.empty() || component.front() == '.')
    return std::nullopt;
  std::string fitted;
  bool inExtension = false;
  std::size_t nameLength = 0;
  std::size_t extensionLength = 0;
  for (char byte : component) {
    if (IsRefusedNameByte(static_cast<unsigned char>(byte)))
      return std::nullopt;
    if (IsWildcard(byte) && wildcards == Wildcards::Refused)
      return std::nullopt;
    if (byte == '.') {
      if (inExtension)
        return std::nullopt;
      inExtension = true;
      fitted += '.';
      continue;
    }
    if (!inExtension && nameLength == kNameLength) {
      inExtension = true;
      fitted += '.';
    }
    if (!inExtension) {
      fitted += DosUpper(byte);
      ++nameLength;
    } else if (extensionLength++ < kExtensionLength) {
      fitted += DosUpper(byte);
    }
  }
  // "FILE." names the same entry as "FILE", as it does on DOS.
  if (fitted.back() == '.')
    fitted.pop_back();
  return fitted;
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
