#pragma once
// Runs the built tmstack in a fresh temporary folder and collects what it
// did: exit status (or the signal that ended it), console bytes and files.
//
// Environment:
//   TMSTACK_PROGRAM           the program to run (default: the one just built)
//   TMSTACK_PROGRAM_RUNNER    a command prefix, split at blanks ("wine64")
//   TMSTACK_CONSOLE_LINE_END  the console line end to expect ("\r\n" or "\n",
//                             written with backslash escapes; default "\n")

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tmstack::e2e {

struct Outcome {
  int status = -1;        // exit status, when the program exited
  int signal = 0;         // the signal that ended it, or 0
  std::string console;    // standard output
  std::string errors;     // standard error
  bool killed = false;    // by the runner, once the time Wait() gives had passed
  double seconds = 0;     // from the start to the end
  long peak_rss_kib = 0;  // with RunOptions::measure_peak_memory
};

using testing_support::ReadFile;
using testing_support::TempDir;

// True when the program runs under a runner (another system): tests of POSIX
// signals, devices and permissions do not apply there.
bool UnderRunner();

// The expected console text: "\n" in `text` replaced by the platform's line end.
std::string ConsoleText(const std::string& text);

// A folder as the program names it: under wine, the drive Z: path.
std::string ProgramPath(const std::filesystem::path& path);

struct RunOptions {
  // Standard output goes here instead of the console pipe (e.g. "/dev/full"),
  // opened for writing without emptying it.
  std::optional<std::string> stdout_path;
  // Standard error likewise goes here instead of its pipe, or is closed.
  std::optional<std::string> stderr_path;
  bool close_stderr = false;
  // Closes the read end of the console pipe before the program starts.
  bool close_console_pipe = false;
  // Command-line arguments for the program.
  std::vector<std::string> arguments;
  // Lowers the limit on open files (RLIMIT_NOFILE) for the program.
  std::optional<int> open_files_limit;
  // A limit on the size of the files it writes (RLIMIT_FSIZE): a disk that
  // fills up part-way.
  std::optional<long long> file_size_limit;
  // Limits on its memory, in bytes: its address space (RLIMIT_AS, ulimit -v)
  // or its data, heap and thread stacks among them (RLIMIT_DATA, ulimit -d).
  // A run below what the system needs to start it leaves no core file.
  std::optional<long long> address_space_limit;
  std::optional<long long> data_limit;
  // Runs it through the memory probe, which reports its own peak resident set
  // size (a child forked from the test would count the test's pages too).
  bool measure_peak_memory = false;
  // Signals raised and blocked before the program starts, so that they are
  // pending at its first instruction.
  std::vector<int> pending_signals;
  // Signals the program starts with set to be ignored (nohup, a background job).
  std::vector<int> ignored_signals;
};

// Starts the program in dir in the background, in a process group of its own
// and with the signal dispositions a shell gives a job; Signal() sends a
// signal to the group and Wait() collects the outcome (standard error
// included, read as it comes).
class Running {
 public:
  explicit Running(const TempDir& dir, const RunOptions& options = {});
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  int Pid() const { return pid_; }
  int ConsoleFd() const { return console_fd_; }
  void Signal(int signal);
  void Interrupt() { Signal(SIGINT); }

  // Reads the console until `marker` has appeared `times` times; false when
  // the console ended or `timeout` passed first.
  bool ReadConsoleUntil(const std::string& marker, std::size_t times = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  const std::string& ConsoleSoFar() const { return console_; }

  // Closes the console's read end: the program's next console write fails.
  void CloseConsole();

  // Reads the rest of the console and waits for the end; kills the program
  // (and says so in Outcome::killed) if it has not ended `timeout` after the
  // last Signal() or, without one, after its start.
  Outcome Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // From the last Signal() to the end of the program.
  double seconds_after_signal = 0;
  // When the program was still running a second after a Signal(): which of
  // its threads had which signals blocked and pending then (from /proc), to
  // tell a signal the kernel could not deliver from one a handler left unseen.
  std::string late_signal_state;

 private:
  bool ReadSome(int timeout_ms);
  void CloseErrors();
  bool signal_sent_ = false;

  int pid_ = -1;
  int console_fd_ = -1;
  int errors_fd_ = -1;
  std::string memory_report_;  // the probe's file, with measure_peak_memory
  std::string console_;
  std::string errors_;
  std::chrono::steady_clock::time_point started_, signalled_;
};

// Runs the program in dir to its end (killed after ten minutes: a hang).
Outcome RunIn(const TempDir& dir, const RunOptions& options = {});

// Bytes read so far by the processes of a process group (/proc/PID/io).
long long GroupBytesRead(int group);

// The process's pending signals and each thread's blocked and pending ones,
// as /proc shows them (hexadecimal masks), one thread a line.
std::string SignalState(int pid);

// The state letter of a running process (R, S, D, Z, ...) from /proc, or '?'.
char ProcessState(int pid);
// Waits until the process has slept in the system (state S) at five looks in
// a row, 10 ms apart: it is blocked; false after `timeout`.
bool WaitUntilBlocked(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tmstack::e2e
