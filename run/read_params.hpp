#pragma once
// The program's parameter file: "a.txt" in the working directory, opened,
// read by the reader of paramfile/ and closed. Errors: those of the reader,
// and the file cannot be opened (2, 3, 4, 5) or read (100); a stop request
// is honoured while it waits.

#include <tmstack/paramfile/param_notes.hpp>
#include <tmstack/paramfile/stack_params.hpp>

namespace tmstack {

void ReadStackParams(const char* path, StackParams& params, ParamFileNotes& notes);
void ReadStackParams(StackParams& params, ParamFileNotes& notes);

}  // namespace tmstack
