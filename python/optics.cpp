// reflect and ellipsometry of the package: the stack evaluated at every
// (wavelength, angle) point, each wavelength's row as one sweep over the
// angles through the core's evaluators (so a zero divisor's stale values are
// the program's), with the interpreter lock released while the core computes.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "complex/zero_divisor.hpp"
#include "optics/amplitude_evaluator.hpp"
#include "optics/stack_evaluator.hpp"
#include "python/bindings.hpp"
#include "runtime/run_time_error.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

using ComplexArray = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// What is evaluated: p's r and R alone (the program's evaluator), or r, t,
// R and T for p or s.
enum class Quantities { ReflectionP = 0, AllP = 1, AllS = 2 };

struct PointError {
  std::int64_t Row;
  std::int64_t Column;
  RunTimeError Error;
};

// Keeps the columns of the points with a zero divisor, once each. The
// evaluator numbers its points from 0 and skips none but a failing one, so
// column = point + Offset, with Offset moved on after each failure.
struct ColumnSink final : ZeroDivisorSink {
  std::vector<std::int64_t> Columns;
  std::int64_t Offset = 0;
  void ZeroDivisor(std::int32_t point) override {
    const std::int64_t column = point + Offset;
    if (Columns.empty() || Columns.back() != column) Columns.push_back(column);
  }
};

struct RowOutput {
  std::complex<double>* r;
  std::complex<double>* t;  // null for ReflectionP
  double* R;
  double* T;  // null for ReflectionP
};

void Store(const Reflection& value, RowOutput out, std::int64_t i) {
  out.r[i] = {value.r.Re, value.r.Im};
  out.R[i] = value.R;
}

void Store(const Amplitudes& value, RowOutput out, std::int64_t i) {
  out.r[i] = {value.r.Re, value.r.Im};
  out.t[i] = {value.t.Re, value.t.Im};
  out.R[i] = value.R;
  out.T[i] = value.T;
}

void StoreNaN(RowOutput out, std::int64_t i) {
  out.r[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
  out.R[i] = NOT_A_NUMBER;
  if (out.t) out.t[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
  if (out.T) out.T[i] = NOT_A_NUMBER;
}

// One row: the evaluator's span over all the angles; after a failing point
// (with stop_at_error false) the span goes on from the next angle with the
// same evaluator, as a sweep that did not stop would.
template <class Evaluator, class Value>
void EvaluateRow(Evaluator& evaluator, ColumnSink& sink, std::span<const Real> angles,
                 std::int64_t row, bool stop_at_error, RowOutput out,
                 std::vector<PointError>& errors, std::vector<std::int64_t>& zero_divisors) {
  std::vector<Value> values(angles.size());
  std::size_t done = 0;
  while (done < angles.size()) {
    sink.Offset = static_cast<std::int64_t>(done) - evaluator.NextPoint();
    try {
      evaluator.Span(angles.subspan(done), std::span<Value>(values).subspan(done));
      for (std::size_t i = done; i < angles.size(); ++i)
        Store(values[i], out, static_cast<std::int64_t>(i));
      done = angles.size();
    } catch (const RunTimeError& error) {
      const auto failed = static_cast<std::size_t>(evaluator.NextPoint() + sink.Offset);
      for (std::size_t i = done; i < failed; ++i)
        Store(values[i], out, static_cast<std::int64_t>(i));
      StoreNaN(out, static_cast<std::int64_t>(failed));
      errors.push_back({row, static_cast<std::int64_t>(failed), error});
      done = failed + 1;
      if (stop_at_error) break;
    }
  }
  for (std::int64_t column : sink.Columns) {
    zero_divisors.push_back(row);
    zero_divisors.push_back(column);
  }
}

// index: (rows, N) complex; thickness: (N,), zero for the incident and exit
// media; wavelength: (rows,); angles: (columns,). Returns (r, t, R, T,
// errors, zero divisors): (rows, columns) arrays (t and T None for p's
// reflection alone), [(row, column, number, place)] in evaluation order and
// [(row, column)].
py::tuple Evaluate(const ComplexArray& index, const RealArray& thickness,
                   const RealArray& wavelength, const RealArray& angles, int quantities,
                   bool stop_at_error) {
  const auto rows = static_cast<std::int64_t>(wavelength.size());
  const auto columns = static_cast<std::int64_t>(angles.size());
  const auto media = static_cast<int>(thickness.size());
  if (index.ndim() != 2 || index.shape(0) != rows || index.shape(1) != media || media < 1 ||
      media > MAX_LAYERS || wavelength.ndim() != 1 || angles.ndim() != 1)
    throw py::value_error("index, thickness, wavelength and angles do not fit together");
  if (columns > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("at most 2^31 - 1 angles per wavelength");
  const auto what = static_cast<Quantities>(quantities);
  if (quantities < 0 || quantities > 2) throw py::value_error("quantities: 0, 1 or 2");
  const bool all = what != Quantities::ReflectionP;

  ComplexArray r({rows, columns});
  RealArray R({rows, columns});
  ComplexArray t(all ? std::vector<py::ssize_t>{rows, columns} : std::vector<py::ssize_t>{0});
  RealArray T(all ? std::vector<py::ssize_t>{rows, columns} : std::vector<py::ssize_t>{0});
  std::vector<PointError> errors;
  std::vector<std::int64_t> zero_divisors;
  {
    const std::complex<double>* n = index.data();
    const double* d = thickness.data();
    const double* lambda = wavelength.data();
    const std::span<const Real> angle_span(angles.data(), static_cast<std::size_t>(columns));
    std::complex<double>* r_out = r.mutable_data();
    double* R_out = R.mutable_data();
    std::complex<double>* t_out = all ? t.mutable_data() : nullptr;
    double* T_out = all ? T.mutable_data() : nullptr;

    py::gil_scoped_release unlocked;
    for (std::int64_t row = 0; row < rows; ++row) {
      Stack stack;
      stack.LayerCount = media;
      stack.Wavelength = lambda[row];
      for (int j = 1; j <= media; ++j) {
        const std::complex<double> medium = n[row * media + (j - 1)];
        stack.Index[j] = {medium.real(), medium.imag()};
        stack.Thickness[j] = d[j - 1];
      }
      const std::int64_t offset = row * columns;
      const RowOutput out{r_out + offset, all ? t_out + offset : nullptr, R_out + offset,
                          all ? T_out + offset : nullptr};
      ColumnSink sink;
      if (what == Quantities::ReflectionP) {
        StackEvaluator evaluator(stack, sink);
        EvaluateRow<StackEvaluator, Reflection>(evaluator, sink, angle_span, row, stop_at_error,
                                                out, errors, zero_divisors);
      } else {
        AmplitudeEvaluator evaluator(
            stack, what == Quantities::AllS ? Polarisation::S : Polarisation::P, sink);
        EvaluateRow<AmplitudeEvaluator, Amplitudes>(evaluator, sink, angle_span, row, stop_at_error,
                                                    out, errors, zero_divisors);
      }
      if (stop_at_error && !errors.empty()) break;
    }
  }
  py::list error_list;
  for (const PointError& e : errors)
    error_list.append(py::make_tuple(e.Row, e.Column, e.Error.Number, PlaceText(e.Error.At)));
  py::list zero_divisor_list;
  for (std::size_t i = 0; i < zero_divisors.size(); i += 2)
    zero_divisor_list.append(py::make_tuple(zero_divisors[i], zero_divisors[i + 1]));
  return py::make_tuple(r, all ? py::object(t) : py::object(py::none()), R,
                        all ? py::object(T) : py::object(py::none()), error_list,
                        zero_divisor_list);
}

}  // namespace

void DefineOptics(py::module_& m) {
  m.def("evaluate", &Evaluate, py::arg("index"), py::arg("thickness"), py::arg("wavelength"),
        py::arg("angles"), py::arg("quantities"), py::arg("stop_at_error"));
}

}  // namespace tmstack::python
