#include "program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tmstack::e2e {
namespace {

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> Command(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  std::istringstream runner(Env("TMSTACK_PROGRAM_RUNNER", ""));
  for (std::string word; runner >> word;) words.push_back(word);
  words.push_back(std::filesystem::absolute(Env("TMSTACK_PROGRAM", TMSTACK_PROGRAM_PATH)).string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

[[noreturn]] void ExecCommand(const RunOptions& options, const std::string& memory_report) {
  auto words = Command(options.arguments);
  if (!memory_report.empty()) words.insert(words.begin(), {TMSTACK_RSS_PROBE_PATH, memory_report});
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The memory limits last, once nothing here allocates any more.
  for (const auto& [resource, bytes] : {std::pair{RLIMIT_AS, options.address_space_limit},
                                        std::pair{RLIMIT_DATA, options.data_limit}}) {
    if (!bytes) continue;
    const rlimit no_core{0, 0};
    const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(resource, &limit) != 0) ::_exit(126);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

Outcome Collect(int pid) {
  Outcome outcome;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

Outcome RunIn(const TempDir& dir, const RunOptions& options) {
  Running running(dir, options);
  return running.Wait(std::chrono::minutes(10));
}

bool UnderRunner() { return !Env("TMSTACK_PROGRAM_RUNNER", "").empty(); }

std::string ConsoleText(const std::string& text) {
  const std::string line_end = Unescape(Env("TMSTACK_CONSOLE_LINE_END", "\\n"));
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      out += line_end;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ProgramPath(const std::filesystem::path& path) {
  if (!UnderRunner()) return path.string();
  std::string windows = "Z:" + path.string();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

Running::Running(const TempDir& dir, const RunOptions& options) {
  int console[2] = {-1, -1};
  if (!options.stdout_path && ::pipe(console) != 0) throw std::runtime_error("pipe failed");
  if (options.close_console_pipe) {
    ::close(console[0]);
    console[0] = -1;
  }
  int errors[2] = {-1, -1};
  if (::pipe(errors) != 0) throw std::runtime_error("pipe failed");
  if (options.measure_peak_memory)
    memory_report_ =
        (dir.Path().parent_path() / (dir.Path().filename().string() + ".rss")).string();
  started_ = signalled_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own, as a shell gives a job: a signal reaches
    // the program and a runner in between alike, as Ctrl-C at a terminal does.
    ::setpgid(0, 0);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    const int out =
        options.stdout_path ? ::open(options.stdout_path->c_str(), O_WRONLY) : console[1];
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    if (console[0] >= 0) ::close(console[0]);
    ::close(errors[0]);
    const int errors_out =
        options.stderr_path ? ::open(options.stderr_path->c_str(), O_WRONLY) : errors[1];
    if (errors_out < 0 || ::dup2(errors_out, 2) < 0) ::_exit(126);
    if (options.stderr_path || options.close_stderr) ::close(errors[1]);
    if (options.close_stderr) ::close(2);
    // A foreground job's dispositions, whatever the test process has.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
    for (const int signal : options.ignored_signals) ::signal(signal, SIG_IGN);
    sigset_t pending;
    sigemptyset(&pending);
    for (const int signal : options.pending_signals) sigaddset(&pending, signal);
    if (options.open_files_limit) {
      const auto limit = static_cast<rlim_t>(*options.open_files_limit);
      const rlimit files{limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
    }
    if (options.file_size_limit) {
      const auto size = static_cast<rlim_t>(*options.file_size_limit);
      const rlimit limit{size, size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::sigprocmask(SIG_SETMASK, &pending, nullptr);
    for (const int signal : options.pending_signals) ::kill(::getpid(), signal);
    ExecCommand(options, memory_report_);
  }
  ::setpgid(pid_, pid_);  // as the child does, whichever runs first
  if (console[1] >= 0) ::close(console[1]);
  console_fd_ = console[0];
  ::close(errors[1]);
  errors_fd_ = errors[0];
}

Running::~Running() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    Collect(pid_);
  }
  CloseConsole();
  CloseErrors();
}

void Running::CloseConsole() {
  if (console_fd_ >= 0) ::close(console_fd_);
  console_fd_ = -1;
}

void Running::CloseErrors() {
  if (errors_fd_ >= 0) ::close(errors_fd_);
  errors_fd_ = -1;
}

void Running::Signal(int signal) {
  signalled_ = std::chrono::steady_clock::now();
  signal_sent_ = true;
  ::kill(-pid_, signal);
}

// Reads what the console and standard error hold, waiting up to timeout_ms
// for either (standard error is read too, so that it never fills and stops
// the program); false once the console has ended.
bool Running::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{console_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) < 0) return errno == EINTR;
  const auto read_into = [](int fd, std::string& text) {
    char buffer[4096];
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  };
  if (fds[1].revents != 0 && !read_into(errors_fd_, errors_)) CloseErrors();
  return fds[0].revents == 0 || read_into(console_fd_, console_);
}

bool Running::ReadConsoleUntil(const std::string& marker, std::size_t times,
                               std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  std::size_t found = 0;
  std::size_t from = 0;
  for (;;) {
    for (std::size_t at; found < times && (at = console_.find(marker, from)) != std::string::npos;
         from = at + marker.size())
      ++found;
    if (found >= times) return true;
    if (console_fd_ < 0 || std::chrono::steady_clock::now() > give_up || !ReadSome(50))
      return false;
  }
}

Outcome Running::Wait(std::chrono::milliseconds timeout) {
  const auto give_up = std::max(started_, signalled_) + timeout;
  Outcome outcome;
  int status = 0;
  for (;;) {
    if (console_fd_ >= 0 || errors_fd_ >= 0) {
      if (!ReadSome(5)) CloseConsole();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) break;
    if (signal_sent_ && late_signal_state.empty() &&
        std::chrono::steady_clock::now() - signalled_ > std::chrono::seconds(1))
      late_signal_state = SignalState(pid_);
    if (std::chrono::steady_clock::now() > give_up) {
      outcome.killed = true;
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  const auto ended = std::chrono::steady_clock::now();
  seconds_after_signal = std::chrono::duration<double>(ended - signalled_).count();
  outcome.seconds = std::chrono::duration<double>(ended - started_).count();
  pid_ = -1;
  // What the program wrote last; its pipes end with it (a process it left
  // behind holding them is not waited for beyond a moment).
  for (int quiet = 0; (console_fd_ >= 0 || errors_fd_ >= 0) && quiet < 20;) {
    const std::size_t before = console_.size() + errors_.size();
    if (!ReadSome(10)) CloseConsole();
    quiet = console_.size() + errors_.size() == before ? quiet + 1 : 0;
  }
  CloseConsole();
  CloseErrors();
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.console = console_;
  outcome.errors = errors_;
  if (!memory_report_.empty()) {
    std::ifstream(memory_report_) >> outcome.peak_rss_kib;
    std::error_code ignored;
    std::filesystem::remove(memory_report_, ignored);
  }
  return outcome;
}

long long GroupBytesRead(int group) {
  long long total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    int process_group = 0;
    if (!(fields >> state >> parent >> process_group) || process_group != group) continue;
    std::ifstream io(entry.path() / "io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
      if (key == "rchar:") total += value;
  }
  return total;
}

std::string SignalState(int pid) {
  const auto field = [](const std::filesystem::path& status, const std::string& key) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(key + ":"))
        return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    return std::string("?");
  };
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  std::string state = "process pending " + field(process / "status", "ShdPnd") + "\n";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error))
    state += "thread " + task.path().filename().string() + ": blocked " +
             field(task.path() / "status", "SigBlk") + ", pending " +
             field(task.path() / "status", "SigPnd") + "\n";
  return state;
}

char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  // "pid (name) S ...": the name may hold blanks and parentheses.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

bool WaitUntilBlocked(int pid, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  int asleep = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    asleep = ProcessState(pid) == 'S' ? asleep + 1 : 0;
    if (asleep >= 5) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tmstack::e2e
