#pragma once
// Whether an open file and a path name the same file, however the path is
// spelled ("a.txt", "./a.txt", a link to it; "A.TXT" where names ignore case).
//
//   IsSameFile(fd_of("out.txt"), "a.txt")  -> false
//   IsSameFile(fd_of("./a.txt"), "a.txt")  -> true
// A path that names nothing, or that cannot be examined, is not the same file.

namespace tmstack {

bool IsSameFile(int fd, const char* path) noexcept;

}  // namespace tmstack
