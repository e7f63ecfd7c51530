#include <tmstack/system/stop_request.hpp>

#include <atomic>
#include <csignal>

#include <tmstack/numeric/run_time_error.hpp>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

namespace tmstack {
namespace {

// Written by a signal handler (or, on Windows, the console's event thread)
// and read by the run's threads: only a lock-free atomic is safe for both.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> stop_signal{0};

// The first request wins: a later one changes neither the lines kept nor how
// the run ends.
void Record(int signal) noexcept {
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal);
}

#ifdef _WIN32

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Record(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Record(SIGTERM);
      // Returning would end the process at once, with lines still buffered:
      // the run ends it itself once they are kept. (The system still ends it
      // after its own time limit.)
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

#else

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int signal) { Record(signal); }

#endif

}  // namespace

#ifdef _WIN32

void InstallStopHandlers() noexcept { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int EndStoppedRun(int signal) noexcept {
  if (signal == SIGINT) return KEYBOARD_BREAK_STATUS;
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

void InstallStopHandlers() noexcept {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // No SA_RESTART: a blocked call must come back to honour the request.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : STOP_SIGNALS) sigaddset(&action.sa_mask, signal);
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : STOP_SIGNALS) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) == 0) sigaddset(&handled, signal);
  }
  // A request already pending arrives here and is honoured at the first check.
  ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

int EndStoppedRun(int signal) noexcept {
  if (signal == SIGINT) return KEYBOARD_BREAK_STATUS;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  // Blocked in this thread until now: delivered as soon as it is let through.
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  return 128 + signal;  // as a shell would report it, should the signal not end the process
}

#endif

int StopSignal() noexcept { return stop_signal.load(std::memory_order_relaxed); }

void HonourStopRequest() {
  const int signal = StopSignal();
  if (signal != 0) [[unlikely]]
    throw StopRequest{signal};
}

}  // namespace tmstack
