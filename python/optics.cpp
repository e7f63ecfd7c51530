// reflect and ellipsometry of the package: the stack evaluated at every
// (wavelength, angle) point with the program's optics, each wavelength's row
// as one sweep over the angles (so a zero divisor's stale values are the
// program's), with the interpreter lock released while the core computes.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "complex/complex.hpp"
#include "optics/layer_terms.hpp"
#include "optics/reflection.hpp"
#include "python/bindings.hpp"
#include "runtime/run_time_error.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

using ComplexArray = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

struct PointError {
  std::int64_t Row;
  std::int64_t Column;
  RunTimeError Error;
};

struct Outputs {
  std::complex<double>* r;
  double* R;
};

// One wavelength's row: the program's sweep over the given angles.
void EvaluateRow(const StackParams& params, const double* angles, std::int64_t count,
                 std::int64_t row, bool stop_at_error, Outputs out, std::vector<PointError>& errors) {
  LayerTerms terms;
  const StackConstants constants = ComputeStackConstants(params);
  Complex r{0, 0};
  for (std::int64_t i = 0; i < count; ++i) {
    try {
      ComputeLayerTerms(params, constants, angles[i], terms.LayerMatrix, terms.NCosTheta,
                        terms.Phase, terms.CosThetaOverN);
      ComputeReflection(params, terms.CosThetaOverN, terms.LayerMatrix, r);
      Real reflectance = 0;
      ComplexAbs2(r, reflectance);
      out.r[i] = {r.Re, r.Im};
      out.R[i] = reflectance;
    } catch (const RunTimeError& error) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      out.r[i] = {nan, nan};
      out.R[i] = nan;
      errors.push_back({row, i, error});
      if (stop_at_error) return;
    }
  }
}

// index: (rows, N) complex; thickness: (N,) with zeros for the incident and
// exit media; wavelength: (rows,); angles: (columns,). Returns
// (r, R, errors): (rows, columns) arrays and [(row, column, number, place)].
py::tuple Evaluate(const ComplexArray& index, const RealArray& thickness,
                   const RealArray& wavelength, const RealArray& angles, bool s_polarised,
                   bool stop_at_error) {
  if (s_polarised) throw py::value_error("pol='s' is not available yet");
  const auto rows = static_cast<std::int64_t>(wavelength.size());
  const auto columns = static_cast<std::int64_t>(angles.size());
  const auto media = static_cast<int>(thickness.size());
  if (index.ndim() != 2 || index.shape(0) != rows || index.shape(1) != media || media < 1 ||
      media > MAX_LAYERS)
    throw py::value_error("index, thickness and wavelength do not fit together");

  ComplexArray r({rows, columns});
  RealArray R({rows, columns});
  std::vector<PointError> errors;
  {
    const std::complex<double>* n = index.data();
    const double* d = thickness.data();
    const double* lambda = wavelength.data();
    const double* a = angles.data();
    std::complex<double>* r_out = r.mutable_data();
    double* R_out = R.mutable_data();
    py::gil_scoped_release unlocked;
    for (std::int64_t row = 0; row < rows; ++row) {
      StackParams params;
      params.LayerCount = media;
      params.Wavelength = lambda[row];
      for (int j = 1; j <= media; ++j) {
        const std::complex<double> medium = n[row * media + (j - 1)];
        params.Index[j] = {medium.real(), medium.imag()};
        params.Thickness[j] = d[j - 1];
      }
      EvaluateRow(params, a, columns, row, stop_at_error,
                  {r_out + row * columns, R_out + row * columns}, errors);
      if (stop_at_error && !errors.empty()) break;
    }
  }
  py::list error_list;
  for (const PointError& e : errors)
    error_list.append(py::make_tuple(e.Row, e.Column, e.Error.Number, PlaceText(e.Error.At)));
  // Transmission: not yet evaluated by the core.
  ComplexArray t({rows, columns});
  RealArray T({rows, columns});
  std::fill_n(t.mutable_data(), t.size(), std::complex<double>(std::nan(""), std::nan("")));
  std::fill_n(T.mutable_data(), T.size(), std::nan(""));
  return py::make_tuple(r, t, R, T, error_list, py::list());
}

}  // namespace

void DefineOptics(py::module_& m) {
  m.def("evaluate", &Evaluate, py::arg("index"), py::arg("thickness"), py::arg("wavelength"),
        py::arg("angles"), py::arg("s_polarised"), py::arg("stop_at_error"));
}

}  // namespace tmstack::python
