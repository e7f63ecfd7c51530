#pragma once
// Messages for people on standard error, besides the console lines, files
// and exit statuses, which they never change:
// - for a fatal error, one line saying what caused it and what to do; for a
//   value of the parameter file with its line and its text as written:
//     tmstack: a.txt, line 3: "0,63" is not a number; write a decimal point: 0.63
// - warnings for likely mistakes that the reading rules let through: a sweep
//   with no points, values missing because the file ended early (with the
//   line of every value read), a second number on a value's line, lines of
//   numbers after the last value, a UTF-16 file, invisible characters in
//   line 1 or a base name already ending in .txt, and command-line arguments
//   (ignored).
// Each function hands its lines to sink and cannot fail.

#include <string_view>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/paramfile/param_notes.hpp>
#include <tmstack/paramfile/stack_params.hpp>

namespace tmstack {

using MessageSink = void (*)(std::string_view line);

// The arguments are ignored: says so, and that the job runs in directory.
void DescribeArguments(int argument_count, std::string_view directory, MessageSink sink);

// Warnings about a parameter file whose values have been read; complete when
// the reading has also formed the point count and the results-file name.
// Brief leaves out the lines that only explain another (given again at the
// end of a long run).
enum class Detail { Full, Brief };
void DescribeReading(const StackParams& params, const ParamFileNotes& notes, bool complete,
                     Detail detail, MessageSink sink);

// What the program found around a parameter file it could not open.
struct Surroundings {
  std::string_view Directory;     // the working directory
  bool DoubledExtension = false;  // "a.txt.txt" is there instead
};

// Whether DescribeError has words of its own for errors at `at` (every place
// of the error table has).
bool DescribesPlace(Place at);

// The line for a fatal error; params and notes as far as the run got.
void DescribeError(const RunTimeError& error, const StackParams& params,
                   const ParamFileNotes& notes, const Surroundings& around, MessageSink sink);

}  // namespace tmstack
