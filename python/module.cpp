// tmstack._core: the compiled part of the Python package. The package's own
// Python files (python/tmstack/) check the arguments and shape the results;
// this module runs the program's reader, formatter and optics on them.

#include <pybind11/pybind11.h>

#include <string>

#include <tmstack/numeric/run_time_error.hpp>
#include "python/bindings.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of tmstack; use the functions of the tmstack package.";
  m.attr("__version__") = TMSTACK_VERSION;

  // A RunTimeError of the core becomes tmstack.RunTimeError(number, place,
  // message), the message being the program's console line.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const tmstack::RunTimeError& error) {
      char line[tmstack::ERROR_LINE_CAPACITY];
      const std::size_t n = tmstack::FormatErrorLine(error, line);
      py::object type = py::module_::import("tmstack._errors").attr("RunTimeError");
      py::object value = type(error.Number, tmstack::python::PlaceText(error.At), py::none(),
                              std::string(line, n));
      PyErr_SetObject(type.ptr(), value.ptr());
    }
  });

  tmstack::python::DefineFiles(m);
  tmstack::python::DefineOptics(m);
  tmstack::python::DefineCommonReflect(m);
}
