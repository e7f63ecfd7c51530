#include <tmstack/system/file_lock.hpp>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>  // _get_osfhandle
#include <windows.h>
#else
#include <sys/file.h>

#include <cerrno>
#endif

namespace tmstack {

#ifdef _WIN32

FileLock LockExclusively(int fd) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return FileLock::Unsupported;
  // Windows locks are mandatory: a lock on the data would keep others from
  // reading it. This byte is never written, and only another run locks it.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
    return FileLock::Held;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? FileLock::HeldByAnother
                                                                           : FileLock::Unsupported;
}

#else

FileLock LockExclusively(int fd) noexcept {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock::Held;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? FileLock::HeldByAnother : FileLock::Unsupported;
  }
}

#endif

}  // namespace tmstack
