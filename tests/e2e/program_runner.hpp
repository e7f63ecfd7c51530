#pragma once
// Runs the built tmstack in a fresh temporary folder and collects what it
// did: exit status (or the signal that ended it), console bytes and files.
//
// Environment:
//   TMSTACK_PROGRAM           the program to run (default: the one just built)
//   TMSTACK_PROGRAM_RUNNER    a command prefix, split at blanks ("wine64")
//   TMSTACK_CONSOLE_LINE_END  the console line end to expect ("\r\n" or "\n",
//                             written with backslash escapes; default "\n")

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tmstack::e2e {

struct Outcome {
  int status = -1;      // exit status, when the program exited
  int signal = 0;       // the signal that ended it, or 0
  std::string console;  // standard output
  std::string errors;   // standard error (RunIn only)
};

// A temporary folder, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  // Standard output goes here instead of being captured (e.g. "/dev/full").
  std::optional<std::string> stdout_path;
  // Close the read end of the console pipe before the program writes.
  bool close_console_pipe = false;
  // Lowers the limit on open files (RLIMIT_NOFILE) for the program.
  std::optional<int> open_files_limit;
  // Command-line arguments for the program.
  std::vector<std::string> arguments;
};

Outcome RunIn(const TempDir& dir, const RunOptions& options = {});

// True when the program runs under a runner (another system): tests of POSIX
// signals, devices and permissions do not apply there.
bool UnderRunner();

// The expected console text: "\n" in `text` replaced by the platform's line end.
std::string ConsoleText(const std::string& text);

// A folder as the program names it: under wine, the drive Z: path.
std::string ProgramPath(const std::filesystem::path& path);

// Starts the program in dir in the background; Interrupt() sends SIGINT and
// Wait() collects the outcome.
class Running {
 public:
  explicit Running(const TempDir& dir);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  void Interrupt() const;
  Outcome Wait();

 private:
  int pid_ = -1;
  int console_fd_ = -1;
};

std::string ReadFile(const std::filesystem::path& path);

}  // namespace tmstack::e2e
