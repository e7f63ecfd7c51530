#pragma once
// A temporary folder for a test, removed with everything in it when
// destroyed (folders the test made read-only included).
//   TempDir dir;  dir.Write("a.txt", bytes);  ... dir.Read("spr.txt")

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tmstack::testing_support {

// The whole file, as bytes.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tmstack-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  // The file's bytes, or nothing when there is no such regular file.
  std::optional<std::string> Read(const std::string& name) const {
    const auto path = path_ / name;
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return ReadFile(path);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tmstack::testing_support
