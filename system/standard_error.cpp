#include <tmstack/system/standard_error.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>  // _getcwd
#include <io.h>      // _setmode
#endif

#include <algorithm>
#include <cstring>

#include <tmstack/system/console.hpp>
#include <tmstack/system/same_file.hpp>

namespace tmstack {
namespace {

constexpr int STDERR = 2;

}  // namespace

void PrepareStandardError() {
#ifdef _WIN32
  _setmode(STDERR, _O_BINARY);
#endif
}

void StandardErrorWriteLine(std::string_view text) noexcept {
  // Help for people: a failed write of it is given up, and the run goes on.
  (void)WriteLineTo(STDERR, text);
}

bool StandardErrorIsFile(std::string_view path) noexcept {
  char name[4096];
  if (path.size() >= sizeof name || path.find('\0') != std::string_view::npos) return false;
  std::copy_n(path.data(), path.size(), name);
  name[path.size()] = '\0';
  struct stat errors {};
  return ::fstat(STDERR, &errors) == 0 && S_ISREG(errors.st_mode) && IsSameFile(STDERR, name);
}

std::size_t WorkingDirectory(char* out, std::size_t capacity) noexcept {
  char path[4096];
#ifdef _WIN32
  if (_getcwd(path, sizeof path) == nullptr) return 0;
#else
  if (::getcwd(path, sizeof path) == nullptr) return 0;
#endif
  const std::size_t length = std::strlen(path);
  if (length > capacity) return 0;
  std::copy_n(path, length, out);
  return length;
}

}  // namespace tmstack
