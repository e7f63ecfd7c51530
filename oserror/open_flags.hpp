#pragma once
// Flags for open() that not every system defines: files are always opened in
// binary mode (no line-end translation on Windows) and are not inherited by
// child processes where the system allows it.

#include <fcntl.h>

namespace tmstack {

#ifdef O_BINARY
inline constexpr int OPEN_BINARY = O_BINARY;
#else
inline constexpr int OPEN_BINARY = 0;
#endif

#ifdef O_CLOEXEC
inline constexpr int OPEN_CLOSE_ON_EXEC = O_CLOEXEC;
#else
inline constexpr int OPEN_CLOSE_ON_EXEC = 0;
#endif

}  // namespace tmstack
