#include <tmstack/numeric/run_time_error.hpp>

#include <gtest/gtest.h>

#include <string>

namespace tmstack {
namespace {

std::string Line(RunTimeError error) {
  char out[ERROR_LINE_CAPACITY];
  return {out, FormatErrorLine(error, out)};
}

TEST(ErrorLine, ThreeDigitNumberAndUpperCaseHexPlace) {
  EXPECT_EQ(Line({205, {0x0003, 0x0007}}), "Runtime error 205 at 0003:0007.");
  EXPECT_EQ(Line({2, {0x00AB, 0xCDEF}}), "Runtime error 002 at 00AB:CDEF.");
  EXPECT_EQ(Line({101, {0xFFFF, 0x0000}}), "Runtime error 101 at FFFF:0000.");
}

TEST(ErrorLine, UnusualNumbersStayInTheBuffer) {
  EXPECT_EQ(Line({1234, {1, 2}}), "Runtime error 1234 at 0001:0002.");
  EXPECT_EQ(Line({-2147483647 - 1, {0xFFFF, 0xFFFF}}), "Runtime error -2147483648 at FFFF:FFFF.");
}

}  // namespace
}  // namespace tmstack
