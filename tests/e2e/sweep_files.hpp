#pragma once
// Parameter files for long sweeps and checks on what an interrupted run kept,
// shared by the fault and stop tests.

#include <string>
#include <vector>

namespace tmstack::e2e {

// A three-media stack (glass, gold-like film, air) swept from 0 by `step`.
std::string SweepParams(const std::string& name, const std::string& end, const std::string& step);

// The same with an index of 0 in the film, swept by 0.001: the run prints the
// zero-divisor line once before the first point and twice at every point.
std::string ZeroDivisorParams(const std::string& name, const std::string& end);
inline constexpr const char* ZERO_DIVISOR_LINE = "YOU CANNOT DIVIDE BY ZERO\n";

// The announcement line, with "\n" for the line end.
std::string AnnounceLine(long count, const std::string& name);

// The lines of a results file, each with its CR LF; a partial last line fails
// the test.
std::vector<std::string> Lines(const std::string& text);

// Every line is two fields of at least eight characters with four decimals.
void ExpectWellFormed(const std::vector<std::string>& lines);

// The results of the sweep in params_for_count, run to completion into
// out.txt: what an interrupted run of the same stack must have kept.
std::string CompletedPrefix(const std::string& params_for_count);

// Compares line by line, so that a failure shows the first differing line
// and not two files of megabytes.
void ExpectSameLines(const std::string& kept, const std::string& completed);

// The end angle for which a sweep from 0 by `step` has exactly `count` points.
std::string EndFor(long count, double step);

}  // namespace tmstack::e2e
