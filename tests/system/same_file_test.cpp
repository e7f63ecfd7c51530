#include "system/same_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tmstack {
namespace {

namespace fs = std::filesystem;

// The same file under other spellings and through a link is found; another
// file with the same contents, a folder and a missing path are not.
TEST(SameFile, TellsFilesApartByIdentityNotByName) {
  const testing_support::TempDir temp;
  const fs::path& dir = temp.Path();
  std::ofstream(dir / "a.txt") << "x";
  std::ofstream(dir / "b.txt") << "x";
  fs::create_directory(dir / "sub");
  fs::create_symlink("a.txt", dir / "link.txt");

  const int fd = ::open((dir / "a.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    fs::path path;
    bool same;
  };
  const Case cases[] = {
      {dir / "a.txt", true},
      {dir / "." / "a.txt", true},
      {dir / "sub" / ".." / "a.txt", true},
      {dir / "link.txt", true},
      {dir / "b.txt", false},
      {dir / "sub", false},
      {dir / "missing.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameFile(fd, c.path.c_str()), c.same) << c.path;
  ::close(fd);
}

}  // namespace
}  // namespace tmstack
