#include <tmstack/system/same_file.hpp>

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

// Two descriptors: the same file opened twice (as "tmstack > out.txt" and the
// run's own open of out.txt are) or duplicated is found; another file with
// the same contents and a closed descriptor are not.
TEST(SameFile, TellsOpenFilesApart) {
  const testing_support::TempDir temp;
  std::ofstream(temp.Path() / "a.txt") << "x";
  std::ofstream(temp.Path() / "b.txt") << "x";
  const int a = ::open((temp.Path() / "a.txt").c_str(), O_RDONLY);
  const int a_again = ::open((temp.Path() / "a.txt").c_str(), O_WRONLY);
  const int a_copy = ::dup(a);
  const int b = ::open((temp.Path() / "b.txt").c_str(), O_RDONLY);
  const int closed = ::dup(b);
  for (const int fd : {a, a_again, a_copy, b, closed}) ASSERT_GE(fd, 0);
  ::close(closed);
  EXPECT_TRUE(IsSameOpenFile(a, a_again));
  EXPECT_TRUE(IsSameOpenFile(a_copy, a));
  EXPECT_FALSE(IsSameOpenFile(a, b));
  EXPECT_FALSE(IsSameOpenFile(b, closed));
  for (const int fd : {a, a_again, a_copy, b}) ::close(fd);
}

}  // namespace
}  // namespace tmstack
