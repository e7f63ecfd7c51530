#pragma once
// An exclusive lock on an open file, held until the file is closed, so that
// two runs never write one results file at once.
//
//   LockExclusively(fd)  -> FileLock::Held           (no other run has it)
//   LockExclusively(fd)  -> FileLock::HeldByAnother  (another run holds it)
// Never waits. A file system that keeps no locks gives Unsupported, and the
// file is then used without one.
//
// POSIX: flock, released when the last descriptor of the open file closes.
// Windows: LockFileEx on one byte far beyond any data, so that the file's
// lines stay readable by others while the run writes them.

namespace tmstack {

enum class FileLock { Held, HeldByAnother, Unsupported };

FileLock LockExclusively(int fd) noexcept;

}  // namespace tmstack
