// Fuzzes the parameter-file reader with arbitrary bytes.
//
// The first input byte chooses how many bytes each read delivers (so that
// chunk boundaries fall everywhere: inside tokens, between CR and LF, before
// a Ctrl-Z); the rest is the file. Every input is read twice, in those chunks
// and in one piece, and both readings must agree. A reading either fails with
// one of the reader's error numbers or yields parameters that hold the
// reader's promises.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/paramfile/param_file.hpp>
#include <tmstack/paramfile/stack_params.hpp>
#include <tmstack/run/diagnostics.hpp>
#include "support/memory_source.hpp"

namespace {

using tmstack::StackParams;

struct Reading {
  std::optional<StackParams> params;
  int error = 0;
};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The messages for people on what was read: each one line of their kind.
void CheckMessage(std::string_view line) {
  Check(line.substr(0, 9) == "tmstack: " && line.find('\n') == std::string_view::npos &&
            line.find('\r') == std::string_view::npos,
        "a message is one line starting with tmstack: ");
}

Reading Read(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  tmstack::testing_support::MemorySource source({reinterpret_cast<const char*>(data), size}, chunk);
  StackParams params;
  tmstack::ParamFileNotes notes;
  try {
    tmstack::ParseStackParams(source, params, notes);
  } catch (const tmstack::RunTimeError& error) {
    tmstack::DescribeError(error, params, notes, {}, CheckMessage);
    return {std::nullopt, error.Number};
  }
  for (const auto detail : {tmstack::Detail::Full, tmstack::Detail::Brief})
    tmstack::DescribeReading(params, notes, true, detail, CheckMessage);
  // The sweep's overflows name a layer from the values read.
  for (const tmstack::Place at : {tmstack::REAL_COSH_PLACE, tmstack::COMPLEX_MUL_PLACE,
                                  tmstack::PHASE_FACTOR_PLACE, tmstack::INCIDENCE_ANGLE_PLACE})
    tmstack::DescribeError({205, at}, params, notes, {}, CheckMessage);
  return {params, 0};
}

bool SameReal(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Same(const StackParams& a, const StackParams& b) {
  if (a.BaseName.View() != b.BaseName.View() || a.ResultsName.View() != b.ResultsName.View() ||
      a.Stack.MediaCount != b.Stack.MediaCount || a.PointCount != b.PointCount ||
      !SameReal(a.Stack.Wavelength, b.Stack.Wavelength) || !SameReal(a.AngleStart, b.AngleStart) ||
      !SameReal(a.AngleEnd, b.AngleEnd) || !SameReal(a.AngleStep, b.AngleStep))
    return false;
  for (int j = 1; j <= tmstack::MAX_LAYERS; ++j) {
    if (!SameReal(a.Stack.Thickness[j], b.Stack.Thickness[j]) ||
        !SameReal(a.Stack.Index[j].Re, b.Stack.Index[j].Re) ||
        !SameReal(a.Stack.Index[j].Im, b.Stack.Index[j].Im))
      return false;
  }
  return true;
}

// The results-file name as the reader must form it: line 1 up to its line
// end (or the end of the file, or a Ctrl-Z), cut to 64 bytes, then ".txt",
// cut to 64 again.
std::string ExpectedName(const std::uint8_t* data, std::size_t size) {
  std::string name;
  for (std::size_t i = 0; i < size; ++i) {
    const char ch = static_cast<char>(data[i]);
    if (ch == '\r' || ch == '\n' || ch == '\x1A') break;
    name.push_back(ch);
  }
  if (name.size() > tmstack::NAME_MAX_LENGTH) name.resize(tmstack::NAME_MAX_LENGTH);
  name += ".txt";
  if (name.size() > tmstack::NAME_MAX_LENGTH) name.resize(tmstack::NAME_MAX_LENGTH);
  return name;
}

void CheckParams(const StackParams& p, const std::uint8_t* data, std::size_t size) {
  Check(p.Stack.MediaCount >= 1 && p.Stack.MediaCount <= tmstack::MAX_LAYERS,
        "layer count in 1 ... 10");
  Check(p.ResultsName.Length <= tmstack::NAME_MAX_LENGTH, "name at most 64 bytes");
  Check(p.ResultsName.View() == ExpectedName(data, size), "name is line 1 plus .txt");
  for (const double x : {p.Stack.Wavelength, p.AngleStart, p.AngleEnd, p.AngleStep})
    Check(std::isfinite(x), "sweep values finite");
  Check(p.AngleStep != 0, "a zero step is an error");
  for (int j = 1; j <= tmstack::MAX_LAYERS; ++j) {
    Check(std::isfinite(p.Stack.Thickness[j]) && std::isfinite(p.Stack.Index[j].Re) &&
              std::isfinite(p.Stack.Index[j].Im),
          "media values finite");
    if (j > p.Stack.MediaCount) {
      Check(p.Stack.Thickness[j] == 0 && p.Stack.Index[j].Re == 0 && p.Stack.Index[j].Im == 0,
            "unused media untouched");
    }
  }
  Check(p.Stack.Thickness[1] == 0 && p.Stack.Thickness[p.Stack.MediaCount] == 0,
        "outer media have no thickness");
  const double quotient = (p.AngleEnd - p.AngleStart) / p.AngleStep;
  Check(std::round(quotient) == static_cast<double>(p.PointCount),
        "point count is the rounded quotient");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 97;
  ++data;
  --size;

  const Reading whole = Read(data, size, size + 1);
  const Reading chunked = Read(data, size, chunk);
  Check(whole.error == chunked.error, "same error in chunks as in one piece");
  if (whole.params) {
    Check(chunked.params && Same(*whole.params, *chunked.params), "same values in chunks");
    CheckParams(*whole.params, data, size);
  } else {
    switch (whole.error) {
      case 106:  // a token that is not a number
      case 200:  // a zero angle step
      case 201:  // layer count outside 1 ... 10
      case 205:  // the span of the sweep overflows
      case 207:  // the point count beyond 32 bits
        break;
      default:
        Check(false, "unexpected error number");
    }
  }
  return 0;
}
