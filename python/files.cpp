// The file helpers of the package over the program's own parameter-file
// reader and results-number format: the same rules, the same errors.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <string>
#include <string_view>

#include "python/bindings.hpp"
#include "run/param_file.hpp"
#include "run/results_number.hpp"
#include "run/sweep.hpp"
#include "runtime/checked_real.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

// The record as Python values: the base name as written and the
// results-file name made of it; the interior layers' thicknesses only.
py::dict ParamsDict(const StackParams& params) {
  const Stack& stack = params.Stack;
  py::list index;
  py::list thickness;
  for (int j = 1; j <= stack.LayerCount; ++j) {
    index.append(std::complex<double>(stack.Index[j].Re, stack.Index[j].Im));
    if (j > 1 && j < stack.LayerCount) thickness.append(stack.Thickness[j]);
  }
  py::dict d;
  const std::string_view base_name = params.BaseName.View();
  const std::string_view results_name = params.ResultsName.View();
  d["name"] = py::bytes(base_name.data(), base_name.size());
  d["results_name"] = py::bytes(results_name.data(), results_name.size());
  d["wavelength"] = stack.Wavelength;
  d["start"] = params.AngleStart;
  d["end"] = params.AngleEnd;
  d["step"] = params.AngleStep;
  d["count"] = params.PointCount;
  d["index"] = index;
  d["thickness"] = thickness;
  return d;
}

py::dict ParseParams(const py::bytes& data) {
  StackParams params;
  ParseStackParams(std::string_view(data), params);
  return ParamsDict(params);
}

py::dict ReadParams(const py::bytes& path) {
  const std::string name = path;
  StackParams params;
  ParamFileNotes notes;
  ReadStackParams(name.c_str(), params, notes);
  return ParamsDict(params);
}

// The sweep's angles, formed as the program forms them: i * step + start.
py::array_t<double> SweepAngles(double start, double step, std::int32_t count) {
  py::array_t<double> angles(count > 0 ? count : 0);
  double* out = angles.mutable_data();
  for (std::int32_t i = 0; i < count; ++i)
    out[i] = Add(Mul(static_cast<Real>(i), step, SWEEP_ANGLE_PLACE), start, SWEEP_ANGLE_PLACE);
  return angles;
}

py::bytes FormatResults(
    const py::array_t<double, py::array::c_style | py::array::forcecast>& angles,
    const py::array_t<double, py::array::c_style | py::array::forcecast>& R) {
  const auto count = static_cast<std::size_t>(angles.size());
  const double* a = angles.data();
  const double* r = R.data();
  std::string text;
  text.reserve(count * 20);
  char line[2 * RESULT_NUMBER_CAPACITY + 2];
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t n = FormatResultNumber(a[i], line);
    n += FormatResultNumber(r[i], line + n);
    line[n++] = '\r';
    line[n++] = '\n';
    text.append(line, n);
  }
  return py::bytes(text);
}

}  // namespace

void DefineFiles(py::module_& m) {
  m.def("parse_params", &ParseParams, py::arg("data"));
  m.def("read_params", &ReadParams, py::arg("path"));
  m.def("sweep_angles", &SweepAngles, py::arg("start"), py::arg("step"), py::arg("count"));
  m.def("format_results", &FormatResults, py::arg("angles"), py::arg("R"));
}

}  // namespace tmstack::python
