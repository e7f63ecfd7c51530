#pragma once
// Checks that a call fails with one RunTimeError: its number and its place.

#include <gtest/gtest.h>

#include <tmstack/numeric/run_time_error.hpp>

namespace tmstack::testing_support {

template <class Call>
::testing::AssertionResult FailsWith(Call&& call, int number, Place at) {
  try {
    call();
  } catch (const RunTimeError& error) {
    if (error.Number == number && error.At == at) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "error " << error.Number << " at " << error.At.Segment << ":" << error.At.Offset
           << ", expected " << number << " at " << at.Segment << ":" << at.Offset;
  }
  return ::testing::AssertionFailure() << "no error, expected " << number;
}

}  // namespace tmstack::testing_support
