#include "test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace irtall::testing_util {

namespace fs = std::filesystem;

void ExpectFailure(FailureNumber expected,
                   const std::function<void()>& action) {
  EXPECT_EQ(static_cast<int>(expected), static_cast<int>(FailureOf(action)));
}

FailureNumber FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const support::RaisedFailure& failure) {
    return failure.number();
  }
  return FailureNumber::None;
}

ScopedTempDir::ScopedTempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "irtall-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "mkdtemp failed";
  path_ = fs::canonical(pattern).string();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // A test may leave read-only folders behind; give write back first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  fs::remove_all(path_, ignored);
}

std::string ScopedTempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  if (target.has_parent_path())
    fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), folder).string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      name += '/';
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

namespace {

std::string HexAround(std::string_view bytes, std::size_t offset) {
  std::ostringstream out;
  std::size_t from = offset >= 16 ? offset - 16 : 0;
  std::size_t to = std::min(bytes.size(), offset + 16);
  char cell[4];
  for (std::size_t i = from; i < to; ++i) {
    std::snprintf(cell, sizeof cell, "%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out << (i == offset ? "[" : " ") << cell << (i == offset ? "]" : "");
  }
  return out.str();
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view expected,
                                     std::string_view actual) {
  std::size_t common = std::min(expected.size(), actual.size());
  std::size_t offset = 0;
  while (offset < common && expected[offset] == actual[offset])
    ++offset;
  if (offset == common && expected.size() == actual.size())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at offset " << offset << " (expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n"
         << "  expected:" << HexAround(expected, offset) << "\n"
         << "  actual:  " << HexAround(actual, offset);
}

namespace {

// Reads both pipes to their end without letting either fill up.
void DrainPipes(int outFd, int errFd, RunResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? result.output : result.errors)
          .append(buffer, static_cast<std::size_t>(count));
    }
  }
}

}  // namespace

RunResult RunIrtall(const RunOptions& options) {
  // A child that ends before reading all of its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 ||
      (!options.input.empty() && pipe(inPipe) != 0)) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TZ=UTC",
                                          "LANG=C.UTF-8"};
  for (const auto& [name, value] : options.environment)
    environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = IRTALL_BINARY;
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv = {binary.data()};
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    if (!options.input.empty()) {
      dup2(inPipe[0], 0);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd = 3; fd < 256; ++fd)
      close(fd);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
      _exit(120);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(121);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (!options.input.empty()) {
    close(inPipe[0]);
    ssize_t ignored =
        write(inPipe[1], options.input.data(), options.input.size());
    (void)ignored;
    close(inPipe[1]);
  }
  DrainPipes(outPipe[0], errPipe[0], result);
  int status = 0;
  waitpid(child, &status, 0);
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace irtall::testing_util
