#pragma once
// The parts of the extension module tmstack._core, and how a run-time error of
// the core reaches Python: as tmstack.RunTimeError (python/tmstack/_errors.py)
// with the number, the place and the same message as the program's line.

#include <pybind11/pybind11.h>

#include <cstdio>
#include <string>

#include <tmstack/numeric/place.hpp>

namespace tmstack::python {

// "0003:0004", as the error line shows a place.
inline std::string PlaceText(Place at) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(at.Segment),
                static_cast<unsigned>(at.Offset));
  return text;
}

void DefineFiles(pybind11::module_& m);
void DefineOptics(pybind11::module_& m);
void DefineCommonReflect(pybind11::module_& m);

}  // namespace tmstack::python
