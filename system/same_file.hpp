#pragma once
// Whether an open file and a path name the same file, however the path is
// spelled ("a.txt", "./a.txt", a link to it; "A.TXT" where names ignore case).
//
//   IsSameFile(fd_of("out.txt"), "a.txt")  -> false
//   IsSameFile(fd_of("./a.txt"), "a.txt")  -> true
// A path that names nothing, or that cannot be examined, is not the same file.
//
//   IsSameOpenFile(fd_of("out.txt"), 1)  -> true after "tmstack > out.txt"
// The same for two open descriptors; a closed one is no file.

namespace tmstack {

bool IsSameFile(int fd, const char* path) noexcept;
bool IsSameOpenFile(int fd, int other) noexcept;

}  // namespace tmstack
