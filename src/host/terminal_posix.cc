// SPDX-License-Identifier: MIT
#include "host/terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "host/interrupted.h"

namespace irtall::host {

namespace {

constexpr int kUsualColumns = 80;
constexpr int kUsualRows = 25;

// The user's character set, without leaving the program's locale changed:
// nothing else in the program may start to depend on the user's locale.
bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 =
        strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
  }
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool ColourWanted() {
  const char* noColour = getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0')
    return false;
  const char* term = getenv("TERM");
  return term == nullptr || strcmp(term, "dumb") != 0;
}

// Gives errno of the write that failed, or 0.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written =
        RetryInterrupted([&] { return write(fd, bytes.data(), bytes.size()); });
    if (written < 0)
      return errno;
    if (written == 0)
      return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

TerminalFacts ReadTerminalFacts() {
  // A reader of our output that goes away must not end the run: failed
  // console writes are ignored, and so is the signal that would come first.
  signal(SIGPIPE, SIG_IGN);
  TerminalFacts facts;
  facts.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  struct stat output {};
  struct stat error {};
  facts.errorSharesOutput =
      fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
      output.st_dev == error.st_dev && output.st_ino == error.st_ino;
  // Redirected output keeps the usual width whatever terminal is near, so it
  // is the same from one run to the next.
  facts.columns = kUsualColumns;
  facts.rows = kUsualRows;
  if (!facts.outputIsTerminal)
    return facts;
  facts.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    facts.columns = size.ws_col;
    facts.rows = size.ws_row;
  }
  facts.utf8 = LocaleIsUtf8();
  facts.colour = ColourWanted();
  return facts;
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);  // the console's writes may fail unnoticed
}

Problem WriteStandardOutputChecked(std::string_view bytes) {
  int error = WriteAll(STDOUT_FILENO, bytes);
  if (error == 0)
    return std::nullopt;
  return std::string(strerror(error));
}

void WriteStandardError(std::string_view bytes) {
  WriteAll(STDERR_FILENO, bytes);
}

}  // namespace irtall::host
