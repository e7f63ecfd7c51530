#include "system/same_file.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>  // _get_osfhandle
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tmstack {

#ifdef _WIN32

// stat has no inode numbers here: a file is named by the serial number of its
// volume and its index on that volume.
bool IsSameFile(int fd, const char* path) noexcept {
  BY_HANDLE_FILE_INFORMATION open_file{};
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(handle, &open_file) == 0)
    return false;
  // Reading the identity needs no access rights; a folder needs the flag.
  const HANDLE other =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION other_file{};
  const bool known = ::GetFileInformationByHandle(other, &other_file) != 0;
  ::CloseHandle(other);
  return known && open_file.dwVolumeSerialNumber == other_file.dwVolumeSerialNumber &&
         open_file.nFileIndexHigh == other_file.nFileIndexHigh &&
         open_file.nFileIndexLow == other_file.nFileIndexLow;
}

#else

bool IsSameFile(int fd, const char* path) noexcept {
  struct stat open_file {};
  struct stat other {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path, &other) == 0 &&
         open_file.st_dev == other.st_dev && open_file.st_ino == other.st_ino;
}

#endif

}  // namespace tmstack
