#include <tmstack/oserror/os_error.hpp>

#include <cerrno>
#ifdef _WIN32
#include <cstdlib>  // _doserrno
#endif

#include <tmstack/numeric/run_time_error.hpp>

namespace tmstack {

int DosErrorNumber(int system_error, FileAction action) {
  switch (system_error) {
    case ENOENT:
      return action == FileAction::OpenForReading ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
#ifdef ELOOP
    case ELOOP:
#endif
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
#ifdef EROFS
    case EROFS:
#endif
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return ERROR_ACCESS_DENIED;
    default:
      return system_error;
  }
}

void ResetSystemError() noexcept {
  errno = 0;
#ifdef _WIN32
  _doserrno = 0;
#endif
}

int FailedOpenError(FileAction action) noexcept {
#ifdef _WIN32
  // The run-time library leaves _doserrno at 0 for failures it finds itself
  // (no free descriptor); those only have errno.
  if (_doserrno != 0) return static_cast<int>(_doserrno);
#endif
  return DosErrorNumber(errno, action);
}

}  // namespace tmstack
