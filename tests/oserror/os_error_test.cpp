#include <tmstack/oserror/os_error.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace tmstack {
namespace {

TEST(DosErrorNumber, CommonCausesReportDosNumbers) {
  const struct {
    int system_error;
    FileAction action;
    int number;
  } cases[] = {
      {ENOENT, FileAction::OpenForReading, 2},  // no parameter file
      {ENOENT, FileAction::Create, 3},          // the results file's folder is missing
      {ENOTDIR, FileAction::Create, 3},
      {EMFILE, FileAction::Create, 4},
      {ENFILE, FileAction::OpenForReading, 4},
      {EACCES, FileAction::OpenForReading, 5},
      {EISDIR, FileAction::Create, 5},
      {EROFS, FileAction::Create, 5},
      {EPERM, FileAction::Create, 5},
      {EXDEV, FileAction::Create, EXDEV},  // anything else: the system's own number
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosErrorNumber(c.system_error, c.action), c.number) << c.system_error;
}

}  // namespace
}  // namespace tmstack
