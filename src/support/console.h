// SPDX-License-Identifier: MIT
// The console: the standard output as a text screen with colours and a
// cursor when it is a terminal, or as a plain byte stream when it is not; the
// command tail; and the normal end of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal.h"

namespace irtall::support {

enum class LineEnd { No, Yes };

// Decides the output kinds and the screen size once; called before any other
// console service. Tests pass their own facts.
void InitialiseConsole();
void InitialiseConsole(const host::TerminalFacts& facts);
// The facts decided at the start of the run.
const host::TerminalFacts& ConsoleFacts();
// For tests: what the console writes goes to the end of `*sink` instead of
// the standard output, until it is called with nullptr.
void CaptureConsoleOutput(std::string* sink);

// Raises IllegalFunctionCall outside 0..31.
void SetTextColour(int foreground);
int CursorRow();
// Raises IllegalFunctionCall outside the screen.
void PositionCursor(int row, int column);
void PrintText(std::string_view text, LineEnd lineEnd);
// PrintText of each of `texts` in turn, no line end after any.
void PrintTexts(std::initializer_list<std::string_view> texts);
// The number item: a blank or '-', the digits, one more blank.
void PrintNumber(std::int32_t value, LineEnd lineEnd);
// Writes out what the console holds back; the report and the key pause call
// it before they write on their own.
void FlushConsole();

// What is printed between the two calls rewrites the cursor's row from
// column 1, wholly covering the rewrite before it. On a terminal it goes out
// in one write, and a rewrite that comes sooner than 1/30 s after the last
// write is held back: the next rewrite of the same row replaces it, and any
// other console output, a flush, the end of the run or work that goes on for
// longer writes it out, so the screen ends as if every rewrite had been shown.
void BeginRowRewrite();
void EndRowRewrite();
// Writes out a held rewrite that has waited its time; called during long
// work between console calls, and does nothing on another thread than the
// console's.
void ShowHeldRewrite();
// For tests: the least time between two rewrites that are shown.
void SetRewriteInterval(std::chrono::steady_clock::duration interval);
// While silent, the console writes nothing (a quiet run); the failure report
// is not the console's and still shows.
void SilenceConsole(bool silent);

// The command tail from the arguments after the program's name, joined with
// single blanks: leading blanks passed over, a to z upper-cased, cut at the
// first CR or NUL.
std::string CommandTail(const std::vector<std::string>& arguments);

// Closes every open file and ends the process with `status`.
[[noreturn]] void EndRun(int status = 0);
// Gives up every open file, so that the old bulletins stay, and ends the
// process with `status`.
[[noreturn]] void GiveUpRun(int status);
// True when a line of the standard error, written now, would start in the
// middle of a row of the terminal that the console shows, or of a line of
// the file or pipe that holds both streams; never when the standard error
// goes elsewhere. The caller then ends that row on its own, and until the
// console prints again the answer is false.
bool TakeConsoleMidRow();

}  // namespace irtall::support
