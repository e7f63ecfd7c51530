#pragma once
// Stop requests: a keyboard break (Ctrl-C; SIGINT) and the signals that ask a
// program to end (SIGTERM from kill or timeout, SIGHUP from a closed
// terminal); on Windows Ctrl-C, Ctrl-Break and the console's close, logoff and
// shutdown events.
//
// The handler only records the first request, in a lock-free atomic that any
// thread may read. The run honours it at its checks (after each sweep point,
// at each console write, in the parameter file's read loop, and wherever a
// blocking call was interrupted), keeps the complete results lines and ends
// as EndStoppedRun says:
//
//   InstallStopHandlers();                        // first thing in main
//   ...  HonourStopRequest();                     // after Ctrl-C: throws StopRequest{SIGINT}
//   catch (const StopRequest& stop) { keep the lines; return EndStoppedRun(stop.Signal); }
//
// The handlers are installed without SA_RESTART, so a call blocked in the
// system (a FIFO that nobody opens, a pipe that nobody reads) returns EINTR in
// the thread that received the signal; a thread that does no I/O should block
// these signals so that they reach the one that does.

namespace tmstack {

// Thrown by HonourStopRequest: the signal that asked the run to stop (SIGINT
// for a keyboard break).
struct StopRequest {
  int Signal;
};

// Installs the handlers and lets the signals through should the parent have
// blocked them. A signal the parent set to be ignored (nohup) stays ignored.
// Call once, before anything else, while the program has a single thread.
void InstallStopHandlers() noexcept;

// The first stop signal received, or 0. Async-signal-safe, any thread.
int StopSignal() noexcept;
inline bool StopRequested() noexcept { return StopSignal() != 0; }

// Throws StopRequest when a stop has been requested.
void HonourStopRequest();

// Ends a stopped run once its lines are kept: returns the keyboard break's
// status, 255; any other signal is raised again with the system's default
// action, so that the parent sees the process ended by it (on Windows: the
// status of a console closed under the process, STATUS_CONTROL_C_EXIT).
int EndStoppedRun(int signal) noexcept;

}  // namespace tmstack
