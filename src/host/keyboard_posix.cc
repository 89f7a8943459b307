// SPDX-License-Identifier: MIT
#include "host/keyboard.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <iterator>

#include "host/interrupted.h"
#include "host/replacement_parts.h"

namespace irtall::host {

namespace {

// Long enough for keys already on their way to arrive and be thrown away.
constexpr long kPauseNanoseconds = 200'000'000;

// Signals that end the process during the wait and must find the terminal's
// mode put back first. The keyboard's own (Ctrl-C, Ctrl-Z) are keys here.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::size_t kEndingSignalCount = std::size(kEndingSignals);

// The mode before the wait; read by RestoreTerminal, also in a signal handler.
termios savedMode;
volatile sig_atomic_t modeSaved = 0;
struct sigaction previousActions[kEndingSignalCount];
bool handlerInstalled[kEndingSignalCount];

void Pause() {
  timespec left{0, kPauseNanoseconds};
  RetryInterrupted([&] { return nanosleep(&left, &left); });
}

// Puts the terminal back, then lets the signal do what it did before the
// wait: usually end the process.
extern "C" void RestoreAndRedeliver(int signalNumber) {
  RestoreTerminal();
  for (std::size_t i = 0; i < kEndingSignalCount; ++i)
    if (kEndingSignals[i] == signalNumber)
      sigaction(signalNumber, &previousActions[i], nullptr);
  raise(signalNumber);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RestoreAndRedeliver;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    handlerInstalled[i] = false;
    if (sigaction(kEndingSignals[i], nullptr, &previousActions[i]) != 0 ||
        previousActions[i].sa_handler == SIG_IGN)
      continue;
    handlerInstalled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < kEndingSignalCount; ++i)
    if (handlerInstalled[i])
      sigaction(kEndingSignals[i], &previousActions[i], nullptr);
}

void ReadOneKey() {
  char key;
  RetryInterrupted([&] { return read(STDIN_FILENO, &key, 1); });
}

}  // namespace

void WaitForKeyPress() {
  if (isatty(STDIN_FILENO) != 1)
    return;
  Pause();
  termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0)
    return;
  // The run's clean-up handler takes every other signal that ends it, and
  // puts the mode back too.
  ArmSignalCleanup();
  savedMode = mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  modeSaved = 1;
  InstallHandlers();
  termios raw = mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    // Keys typed during the run must not answer the pause.
    tcflush(STDIN_FILENO, TCIFLUSH);
    ReadOneKey();
    // Nor may the rest of a key's sequence (an arrow's ESC [ A) reach the
    // shell after us.
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
  RestoreTerminal();
  RemoveHandlers();
}

void RestoreTerminal() {
  if (modeSaved == 0)
    return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  modeSaved = 0;
}

}  // namespace irtall::host
