#pragma once
// The run of the program: read the parameters, announce the sweep, and write
// one results line "angle R" per angle of incidence.
//
// Console (for 91 points and base name spr):
//   91 data points will be written to: spr.txt
//   Calculating...Done!
// A zero divisor during the sweep prints its line after "Calculating...".

#include "run/param_notes.hpp"
#include "run/stack_params.hpp"
#include "runtime/place.hpp"
#include "system/output_file.hpp"

namespace tmstack {

inline constexpr Place ANNOUNCE_PLACE{0x0001, 0x0008};
inline constexpr Place CALCULATING_PLACE{0x0001, 0x0009};
inline constexpr Place CREATE_RESULTS_PLACE{0x0001, 0x000A};
inline constexpr Place SWEEP_ANGLE_PLACE{0x0001, 0x000B};
inline constexpr Place WRITE_RESULTS_PLACE{0x0001, 0x000C};
inline constexpr Place CLOSE_RESULTS_PLACE{0x0001, 0x000D};
inline constexpr Place DONE_PLACE{0x0001, 0x000E};
// The zero-divisor line; numbered with the complex arithmetic, where the
// division happens.
inline constexpr Place ZERO_DIVISOR_LINE_PLACE{0x0003, 0x000B};

// Sweeps the stack described by params (read and completed) into the results
// file, which the caller owns so that it can keep the complete lines when the
// run ends early.
void Sweep(const StackParams& params, OutputFile& results);

// The whole run: ReadStackParams, announcement, Sweep, "Done!". The caller
// keeps params and notes for its messages; after_reading, when given, is
// called once the parameter file has been read, before the announcement.
using AfterReading = void (*)(const StackParams& params, const ParamFileNotes& notes);
void Run(OutputFile& results, StackParams& params, ParamFileNotes& notes,
         AfterReading after_reading = nullptr);
void Run(OutputFile& results);

}  // namespace tmstack
