// The words for fatal errors: every place an error can name has its own
// (the README's table of errors names the same places: places_test.cpp).

#include <tmstack/run/diagnostics.hpp>

#include <gtest/gtest.h>

#include <string>

#include <tmstack/numeric/places.hpp>

namespace tmstack {
namespace {

std::string described;
void Keep(std::string_view line) { described.assign(line); }

TEST(ErrorWords, EveryPlaceHasItsOwn) {
  const StackParams params;
  const ParamFileNotes notes;
  for (const NamedPlace& place : ALL_PLACES) {
    EXPECT_TRUE(DescribesPlace(place.At)) << place.Name;
    described.clear();
    DescribeError({205, place.At}, params, notes, {}, Keep);
    EXPECT_EQ(described.find("tmstack: runtime error"), std::string::npos)
        << place.Name << ": " << described;
  }
  EXPECT_FALSE(DescribesPlace({0x0003, 0x00FF}));
}

}  // namespace
}  // namespace tmstack
