// irtall: file-area statistics bulletins for a DOS-era bulletin board.
#include <new>
#include <string>
#include <vector>

#include "bulletin/run_driver.h"
#include "host/file_system.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/failure.h"

namespace {

constexpr int kSetupFailureStatus = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace irtall;
  bulletin::RunSettings settings;
  settings.tail.assign(argv + 1, argv + argc);

  if (std::optional<std::string> problem =
          host::InitialiseDrives(host::DriveSetup{})) {
    host::WriteStandardError("irtall: " + *problem + "\n");
    host::EndProcess(kSetupFailureStatus);
  }
  host::InstallSignalCleanup();
  support::InitialiseConsole();
  try {
    try {
      bulletin::RunDriver(settings);
    } catch (const std::bad_alloc&) {
      support::RaiseFailure(support::FailureNumber::OutOfStringSpace);
    }
  } catch (const support::RaisedFailure& failure) {
    support::EndRunAfterFailure(failure);
  }
}
