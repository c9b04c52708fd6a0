// posix_spawn with stdout and stderr captured in files.
#include "tests/support/process_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// The environment of the test process, handed to posix_spawn so that the child inherits it.
extern char** environ;

namespace pairpot::testing {

// With no input file the child keeps the test's own standard input.
ProcessRun Spawn(const TempDir& dir, const std::string& program,
                 const std::vector<std::string>& args) {
  return SpawnRedirected(dir, program, args, "");
}

// The capture files have fixed names in dir, so a later run there overwrites them; the result
// holds copies of their text.
ProcessRun SpawnRedirected(const TempDir& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& input,
                           const std::string& output) {
  const std::string outPath = output.empty() ? dir.File("run.out") : output;
  const std::string errPath = dir.File("run.err");
  // These pointers borrow from program and args, which outlive the spawn call. The list starts
  // with the program's name and must end with a null pointer.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | (output.empty() ? O_TRUNC : O_APPEND),
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence strerror(spawned) below and not errno. It
  // takes program as a path and does not search PATH.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program << ": " << strerror(spawned);
    return {-1, "", ""};
  }
  int wait = 0;
  waitpid(pid, &wait, 0);
  // A child ended by signal 11 gives 139, as a shell would report it.
  const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  // A device (/dev/full, /dev/null) is not read back: it holds nothing the program wrote.
  struct stat written;
  const bool regular = stat(outPath.c_str(), &written) == 0 && S_ISREG(written.st_mode);
  return {status, regular ? ReadFileBytes(outPath) : "", ReadFileBytes(errPath)};
}

}  // namespace pairpot::testing
