/*
 * Folds the errno of a failed file action into a DOS error number, several errno values sharing
 * one result.
 */
#include "runtime/os_error.hpp"

#include <cerrno>

#include "runtime/run_time_error.hpp"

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
    // Every other value, 0 included, passes through unchanged, so a result can be a plain errno.
    default:
      return system_error;
  }
}

}  // namespace tmstack
