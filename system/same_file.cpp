#include <tmstack/system/same_file.hpp>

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

namespace {

// stat has no inode numbers here: a file is named by the serial number of its
// volume and its index on that volume.
bool Identify(int fd, BY_HANDLE_FILE_INFORMATION& file) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &file) != 0;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& one,
                  const BY_HANDLE_FILE_INFORMATION& other) noexcept {
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace

bool IsSameFile(int fd, const char* path) noexcept {
  BY_HANDLE_FILE_INFORMATION open_file{};
  if (!Identify(fd, open_file)) return false;
  // Reading the identity needs no access rights; a folder needs the flag.
  const HANDLE other =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION other_file{};
  const bool known = ::GetFileInformationByHandle(other, &other_file) != 0;
  ::CloseHandle(other);
  return known && SameIdentity(open_file, other_file);
}

bool IsSameOpenFile(int fd, int other) noexcept {
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION two{};
  return Identify(fd, one) && Identify(other, two) && SameIdentity(one, two);
}

#else

bool IsSameFile(int fd, const char* path) noexcept {
  struct stat open_file {};
  struct stat other {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path, &other) == 0 &&
         open_file.st_dev == other.st_dev && open_file.st_ino == other.st_ino;
}

bool IsSameOpenFile(int fd, int other) noexcept {
  struct stat one {};
  struct stat two {};
  return ::fstat(fd, &one) == 0 && ::fstat(other, &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

#endif

}  // namespace tmstack
