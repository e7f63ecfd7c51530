#pragma once
// The error number reported when the operating system refuses a file
// operation. Scripts check the exit status, so every system reports the DOS
// numbers for the common causes:
//   2 file not found, 3 path not found, 4 too many open files, 5 access denied.
// Any other failure reports the system's own number.

namespace tmstack {

enum class FileAction {
  OpenForReading,  // a missing file is "file not found" (2)
  Create,          // a missing file cannot be the cause, so it is the folder (3)
};

int DosErrorNumber(int system_error, FileAction action);

// For an open or create call: ResetSystemError() right before it, and when it
// fails, FailedOpenError() gives the number to report. On Windows that is the
// system's own error, whose numbers are the DOS ones; elsewhere it is
// DosErrorNumber(errno).
void ResetSystemError() noexcept;
int FailedOpenError(FileAction action) noexcept;

}  // namespace tmstack
