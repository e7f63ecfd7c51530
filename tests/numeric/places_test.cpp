// The place table: no two operations share a place, and the README's table
// of errors names every place and no other.

#include <tmstack/numeric/places.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace tmstack {
namespace {

using PlaceKey = std::pair<unsigned, unsigned>;

PlaceKey Key(Place at) { return {at.Segment, at.Offset}; }

std::string Hex(PlaceKey key) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", key.first, key.second);
  return text;
}

// The places in the Place column of README.md's "## Errors" table; "A … B"
// stands for every offset from A to B in A's segment.
std::set<PlaceKey> ReadmePlaces() {
  std::ifstream readme(TMSTACK_README);
  EXPECT_TRUE(readme) << TMSTACK_README;
  std::string line;
  bool in_errors = false;
  std::set<PlaceKey> places;
  const std::regex range("([0-9A-F]{4}):([0-9A-F]{4})(?: … ([0-9A-F]{4}):([0-9A-F]{4}))?");
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) in_errors = line == "## Errors";
    if (!in_errors || line.rfind("| ", 0) != 0) continue;
    // | Number | Place | Cause | What to do |
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, '|');
    std::getline(cells, cell, '|');
    std::getline(cells, cell, '|');
    for (std::sregex_iterator it(cell.begin(), cell.end(), range), end; it != end; ++it) {
      const unsigned segment = std::stoul((*it)[1], nullptr, 16);
      const unsigned first = std::stoul((*it)[2], nullptr, 16);
      const unsigned last = (*it)[4].matched ? std::stoul((*it)[4], nullptr, 16) : first;
      if ((*it)[3].matched) {
        EXPECT_EQ(std::stoul((*it)[3], nullptr, 16), segment) << line;
      }
      for (unsigned offset = first; offset <= last; ++offset) places.insert({segment, offset});
    }
  }
  return places;
}

TEST(Places, EachIsUnique) {
  std::set<PlaceKey> seen;
  for (const NamedPlace& place : ALL_PLACES)
    EXPECT_TRUE(seen.insert(Key(place.At)).second) << place.Name << " " << Hex(Key(place.At));
}

TEST(Places, TheReadmeNamesEachAndNoOther) {
  const std::set<PlaceKey> readme = ReadmePlaces();
  ASSERT_FALSE(readme.empty());
  std::set<PlaceKey> table;
  for (const NamedPlace& place : ALL_PLACES) {
    table.insert(Key(place.At));
    EXPECT_TRUE(readme.count(Key(place.At)))
        << place.Name << " " << Hex(Key(place.At)) << " is not in README.md's table of errors";
  }
  for (const PlaceKey& key : readme)
    EXPECT_TRUE(table.count(key)) << Hex(key) << " in README.md names no operation";
}

}  // namespace
}  // namespace tmstack
