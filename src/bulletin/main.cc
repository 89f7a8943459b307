// SPDX-License-Identifier: MIT
// irtall: file-area statistics bulletins for a DOS-era bulletin board.
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletin/audit_mode.h"
#include "bulletin/drive_table.h"
#include "bulletin/options.h"
#include "bulletin/run_driver.h"
#include "bulletin/show.h"
#include "bulletin/side_outputs.h"
#include "host/bulletin_replacement.h"
#include "host/clock.h"
#include "host/display_lock.h"
#include "host/drive_map.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/failure.h"
#include "support/findings.h"
#include "support/shown_text.h"

namespace {

using namespace irtall;

constexpr int kUsageStatus = 2;

// `problem` may hold the user's words and host paths: shown, never obeyed.
[[noreturn]] void Refuse(const std::string& problem,
                         const std::string& hint = "") {
  host::WriteStandardError("irtall: " + support::ShownText(problem) + "\n" +
                           (hint.empty() ? "" : hint + "\n"));
  host::EndProcess(kUsageStatus);
}

// Output the user asked for cannot go to a standard output that was closed
// (and is /dev/null now): a GNU tool says so and fails.
void RequireStandardOutput() {
  if (!host::StandardOutputWasClosed())
    return;
  host::WriteStandardError("irtall: write error: Bad file descriptor\n");
  host::EndProcess(1);
}

// Output the user asked for; a GNU tool that cannot give it says so and
// fails.
[[noreturn]] void Answer(const std::string& text) {
  RequireStandardOutput();
  if (std::optional<std::string> problem =
          host::WriteStandardOutputChecked(text)) {
    host::WriteStandardError("irtall: write error: " + *problem + "\n");
    host::EndProcess(1);
  }
  host::EndProcess(0);
}

bool BatchFromEnvironment() {
  const char* batch = std::getenv("IRTALL_BATCH");
  return batch != nullptr && *batch != '\0';
}

// The DOSBox configuration: the option's, else the environment's.
std::string EmulatorFile(const bulletin::Options& options) {
  if (!options.dosboxConf.empty())
    return options.dosboxConf;
  const char* file = std::getenv("IRTALL_DOSBOX_CONF");
  return file != nullptr ? file : "";
}

// The silences of IRTALL_IGNORE, words of NAME[:AREAS] apart by blanks,
// before those of --ignore; gives an error line instead, or "".
std::string IgnoredFromEnvironment(support::WarningRules& rules) {
  const char* text = std::getenv("IRTALL_IGNORE");
  if (text == nullptr)
    return "";
  std::vector<support::WarningSilence> silences;
  std::string_view rest(text);
  for (;;) {
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    support::WarningSilence silence;
    std::string problem = support::ParseWarningSilence(word, silence);
    if (!problem.empty())
      return "IRTALL_IGNORE: " + problem;
    silences.push_back(std::move(silence));
    rest.remove_prefix(word.size());
  }
  rules.silences.insert(rules.silences.begin(), silences.begin(),
                        silences.end());
  return "";
}

int Run(int argc, char** argv) {
  host::OpenMissingStandardStreams();
  bulletin::ParsedOptions parsed =
      bulletin::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty())
    Refuse(parsed.error, "Try 'irtall --help' for more information.");
  const bulletin::Options& options = parsed.options;
  switch (options.action) {
  case bulletin::Action::Help: Answer(bulletin::HelpText());
  case bulletin::Action::Version: Answer(bulletin::VersionText());
  case bulletin::Action::Show:
    RequireStandardOutput();
    host::EndProcess(bulletin::ShowBulletin(options.showFile, options.colour));
  case bulletin::Action::Run:
  case bulletin::Action::Check:
  case bulletin::Action::Audit:
  case bulletin::Action::Drives: break;
  }

  if (std::optional<std::string> problem = host::FixedMomentProblem())
    Refuse(*problem);
  support::WarningRules rules = options.warnings;
  if (std::string problem = IgnoredFromEnvironment(rules); !problem.empty())
    Refuse(problem);
  support::SetWarningRules(std::move(rules));

  // --drives shows the drives even where the current drive cannot be had.
  std::optional<std::string> placeProblem =
      host::InitialiseDrives({.drives = options.drives,
                              .workingFolder = options.directory,
                              .emulatorFile = EmulatorFile(options)});
  if (placeProblem &&
      (options.action != bulletin::Action::Drives || !host::DrivesMapped()))
    Refuse(*placeProblem);
  // Lines of the DOSBox file that irtall does not follow: a board's own
  // start line is one, so they are no warnings, and a nightly run that goes
  // well does not repeat them.
  if (options.verbose || options.action != bulletin::Action::Run)
    for (const std::string& note : host::DriveSetupNotes())
      support::Notice(note);
  host::SetLockWait(options.waitSeconds);
  host::InstallSignalCleanup();
  support::InitialiseConsole();
  if (options.batch || BatchFromEnvironment())
    support::DisableKeyPause();
  try {
    try {
      // Reports, and JSON in place of the console, cannot go to a closed
      // standard output.
      if (options.action == bulletin::Action::Check ||
          options.action == bulletin::Action::Audit || options.jsonFile == "-")
        RequireStandardOutput();
      if (options.action == bulletin::Action::Drives) {
        RequireStandardOutput();
        bulletin::ShowDriveTable(placeProblem);
      }
      if (options.action == bulletin::Action::Audit)
        bulletin::AuditBoard({.tail = options.tail,
                              .hints = options.fixHints,
                              .json = options.jsonFile == "-",
                              .dosbox = !EmulatorFile(options).empty(),
                              .jobs = options.jobs});
      bulletin::RunDriver({.tail = options.tail,
                           .quiet = options.quiet,
                           .check = options.action == bulletin::Action::Check,
                           .jobs = options.jobs,
                           .sideOutputs = {.json = options.jsonFile,
                                           .html = options.htmlFile,
                                           .metrics = options.metricsFile}});
    } catch (const std::bad_alloc&) {
      support::RaiseFailure(support::FailureNumber::OutOfStringSpace,
                            support::RaiseSite::RunOutOfMemory);
    }
  } catch (const support::RaisedFailure& failure) {
    bulletin::NoteFailedRun();
    support::EndRunAfterFailure(failure);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out before the run or outside its own catch (the
  // DOSBox file's reader, say) ends it with the failure report too, never
  // with an abort and a core in the board's folder.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    support::EndRunAfterFailure(support::RaisedFailure(
        support::FailureNumber::OutOfStringSpace,
        support::LocationCode(support::RaiseSite::StartOutOfMemory)));
  }
}
