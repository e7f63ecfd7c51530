#pragma once
// The parameter file "a.txt": one value per line, in this order:
//   base name (text), N (integer), wavelength, first angle, end angle,
//   angle step, then for j = 1 ... N: n_j, k_j and, for 1 < j < N, d_j.
//
// Reading rules:
// - Lines end with CR LF, CR or LF. The file ends at its end or at the first
//   Ctrl-Z byte (1Ah).
// - Line 1 is the name verbatim: at most 64 bytes before its line end, blanks
//   included; the rest of the line is skipped.
// - A number is one token: bytes of code 32 or less are skipped (so empty
//   lines are too), the token is the run of bytes above 32, and the rest of
//   the line it ended on is skipped ("1.5 um" reads as 1.5).
// - A number missing because the file has ended reads as 0.
// Errors: those of the byte source (the program's file: cannot be opened, 2,
// 3, 4, 5; a failed read, 100), a token that is not a number of its kind (106), N outside 1 ... 10
// (201), a zero angle step (200), a point count beyond 32 bits (207).
//
// Then the thicknesses of media 1 and N are set to 0, the point count is
// round((AngleEnd - AngleStart) / AngleStep), halves away from zero, and
// the results-file name is the base name followed by ".txt" (cut to 64
// characters).

#include <cstddef>
#include <string_view>

#include <tmstack/numeric/places.hpp>
#include <tmstack/paramfile/param_notes.hpp>
#include <tmstack/paramfile/stack_params.hpp>

namespace tmstack {

// Where the parameter file's bytes come from: the program's file
// (run/read_params.hpp), Python's, or memory.
class ByteSource {
 public:
  // Up to capacity bytes into buffer; 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;

 protected:
  ~ByteSource() = default;
};

// Reads and completes params from the bytes of a parameter file; notes gets
// what the messages on standard error need (param_notes.hpp), also when
// reading fails.
void ParseStackParams(ByteSource& source, StackParams& params, ParamFileNotes& notes);
void ParseStackParams(ByteSource& source, StackParams& params);

// The same from the bytes of a parameter file held in memory.
void ParseStackParams(std::string_view bytes, StackParams& params, ParamFileNotes& notes);
void ParseStackParams(std::string_view bytes, StackParams& params);

}  // namespace tmstack
