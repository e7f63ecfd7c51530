// tmstack: TM reflectance of a planar stack of optical media, swept over the
// angle of incidence. Reads "a.txt" in the working directory; arguments are
// ignored.

#include <tmstack/run/program.hpp>

int main(int argc, char**) { return tmstack::RunProgram(argc - 1); }
