#pragma once
// The run of the program: read the parameters, announce the sweep, and write
// one results line "angle R" per angle of incidence.
//
// Console (for 91 points and base name spr):
//   91 data points will be written to: spr.txt
//   Calculating...Done!
// A zero divisor during the sweep prints its line after "Calculating...".

#include <tmstack/numeric/places.hpp>
#include <tmstack/paramfile/param_notes.hpp>
#include <tmstack/paramfile/stack_params.hpp>
#include <tmstack/system/output_file.hpp>

namespace tmstack {

// The whole run: ReadStackParams, announcement, the sweep into the results
// file (which the caller owns, so that it can keep the complete lines when
// the run ends early), "Done!". The caller keeps params and notes for its
// messages; after_reading, when given, is called once the parameter file
// has been read, before the announcement.
using AfterReading = void (*)(const StackParams& params, const ParamFileNotes& notes);
void Run(OutputFile& results, StackParams& params, ParamFileNotes& notes,
         AfterReading after_reading = nullptr);

}  // namespace tmstack
