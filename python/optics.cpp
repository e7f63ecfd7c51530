// reflect and ellipsometry of the package: the stack evaluated at every
// (wavelength, angle) point, each wavelength's row as one sweep over the
// angles, all rows handed to the core's sweep engine at once (so a zero
// divisor's stale values are the program's), with the interpreter lock
// released while the core computes.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/gradient_evaluator.hpp>
#include <tmstack/optics/incoherent_evaluator.hpp>
#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include <tmstack/sweep/sweep_engine.hpp>
#include "python/bindings.hpp"
#include "python/kept_arrays.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

using ComplexArray = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// What is evaluated: p's r and R alone (the program's evaluator), or r, t,
// R and T for p or s.
enum class Wanted { ReflectionP = 0, AllP = 1, AllS = 2, ReflectionS = 3 };

struct PointError {
  std::int64_t Row;
  std::int64_t Column;
  RunTimeError Error;
};

struct RowOutput {
  std::complex<double>* r;
  std::complex<double>* t;  // null for ReflectionP
  double* R;
  double* T;               // null for ReflectionP
  TransmissionSums* Sums;  // null unless kept
  // The library's evaluation: what the evaluator gives beyond the values
  // (absorbed fractions, derivatives), ExtrasPerPoint() a point, or null.
  double* Extras = nullptr;
  // With both polarisations (Extras null): p's values, which the evaluator
  // gives as its extras (r, t as real and imaginary parts, R, T), stored
  // here by the calling thread, as s's are.
  std::complex<double>* pr = nullptr;
  std::complex<double>* pt = nullptr;
  double* pR = nullptr;
  double* pT = nullptr;
};

// The zero divisors of every row, in sweep order (the engine reports them
// on the calling thread only). The engine numbers a row's points by column.
struct RowSink final : ZeroDivisorSink {
  std::int64_t Row = 0;
  std::vector<std::int64_t>* Points = nullptr;  // row, column, row, column, ...
  void ZeroDivisor(std::int32_t point) override {
    const auto n = Points->size();
    if (n >= 2 && (*Points)[n - 2] == Row && (*Points)[n - 1] == point) return;  // once a point
    Points->push_back(Row);
    Points->push_back(point);
  }
};

// Raised between blocks when the interpreter has a signal to handle (Ctrl-C):
// the error it set is raised once the call holds the interpreter lock again.
struct Interrupted {};

// Rows of numpy arrays, filled in sweep order; failures recorded (as NaN
// with errors="nan"); the interpreter's signals checked between blocks, a
// few times a second.
class RowsOutput final : public SweepValues {
 public:
  // extras: how many values a point has beyond its Amplitudes, 0 when none
  // are wanted.
  RowsOutput(const std::vector<RowOutput>& rows, std::vector<PointError>& errors,
             std::size_t extras = 0, bool in_place = true)
      : rows_(rows), errors_(errors), last_check_(Clock::now()) {
    KeepExtras(extras, in_place);
  }

  void Store(std::size_t job, std::int64_t i, const Amplitudes& value) override {
    if (!Put(rows_[job], i, value)) finite_.store(false, std::memory_order_relaxed);
  }
  // The library's blocks go straight into the rows from the pool's threads;
  // with both polarisations p's values are the extras.
  bool InPlace() const override { return true; }
  void PutInPlace(const SweepBlock& block, std::span<const Amplitudes> values,
                  std::span<const Real> extras) override {
    const RowOutput& out = rows_[block.Job];
    bool finite = true;
    std::int64_t i = block.First;
    for (const Amplitudes& value : values) finite = Put(out, i++, value) && finite;
    if (out.pR != nullptr) finite = PutP(out, block.First, extras) && finite;
    if (!finite) finite_.store(false, std::memory_order_relaxed);
  }
  // The program's kept blocks (the library's go in place).
  void StoreBlock(std::size_t job, std::int64_t first,
                  std::span<const Amplitudes> values) override {
    const RowOutput& out = rows_[job];
    bool finite = true;
    for (const Amplitudes& value : values) finite = Put(out, first++, value) && finite;
    if (!finite) finite_.store(false, std::memory_order_relaxed);
  }
  void StoreSums(std::size_t job, std::int64_t first,
                 std::span<const TransmissionSums> sums) override {
    std::copy(sums.begin(), sums.end(), rows_[job].Sums + first);
    points_with_sums_ += static_cast<std::int64_t>(sums.size());
  }
  std::int64_t PointsWithSums() const { return points_with_sums_; }
  // Every R and T stored was finite (with r: R = |r|^2; with t: T's q_N).
  bool Finite() const { return finite_.load(std::memory_order_relaxed); }
  void StoreExtras(std::size_t job, std::int64_t first, std::span<const Real> extras) override {
    const RowOutput& out = rows_[job];
    if (out.pR == nullptr) {
      std::copy(extras.begin(), extras.end(),
                out.Extras + static_cast<std::size_t>(first) * ExtrasPerPoint());
      return;
    }
    if (!PutP(out, first, extras)) finite_.store(false, std::memory_order_relaxed);
  }
  Real* ExtrasOf(std::size_t job) override { return rows_[job].Extras; }
  void PutFailure(const SweepBlock& block, std::int64_t i, const RunTimeError& error) override {
    const RowOutput& out = rows_[block.Job];
    out.r[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
    out.R[i] = NOT_A_NUMBER;
    if (out.t) out.t[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
    if (out.T) out.T[i] = NOT_A_NUMBER;
    errors_.push_back({static_cast<std::int64_t>(block.Job), i, error});
  }
  void AfterBlock() override {
    const Clock::time_point now = Clock::now();
    if (now - last_check_ < SIGNAL_CHECK_INTERVAL) return;
    last_check_ = now;
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw Interrupted{};
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds SIGNAL_CHECK_INTERVAL{20};

  // A point's values into its row; whether R and T are finite.
  static bool Put(const RowOutput& out, std::int64_t i, const Amplitudes& value) {
    out.r[i] = {value.r.Re, value.r.Im};
    out.R[i] = value.R;
    if (out.t) out.t[i] = {value.t.Re, value.t.Im};
    if (out.T) out.T[i] = value.T;
    return std::isfinite(value.R) && std::isfinite(value.T);
  }
  // p's values of points first ... from the extras (six reals a point).
  static bool PutP(const RowOutput& out, std::int64_t first, std::span<const Real> extras) {
    bool finite = true;
    for (std::size_t at = 0; at + 6 <= extras.size(); at += 6, ++first) {
      out.pr[first] = {extras[at], extras[at + 1]};
      out.pt[first] = {extras[at + 2], extras[at + 3]};
      out.pR[first] = extras[at + 4];
      out.pT[first] = extras[at + 5];
      finite = finite && std::isfinite(extras[at + 4]) && std::isfinite(extras[at + 5]);
    }
    return finite;
  }

  const std::vector<RowOutput>& rows_;
  std::vector<PointError>& errors_;
  Clock::time_point last_check_;
  std::int64_t points_with_sums_ = 0;
  std::atomic<bool> finite_{true};
};

// The kept sums of a (rows, columns) sweep, five doubles a point.
static_assert(sizeof(TransmissionSums) == 5 * sizeof(double));
constexpr py::ssize_t SUM_DOUBLES = 5;

// Every Real the core holds is finite.
void RequireFinite(const char* name, const double* values, py::ssize_t count) {
  for (py::ssize_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i]))
      throw py::value_error(std::string(name) + ": finite numbers only");
}

// Runs the jobs over the engine's pool with the interpreter lock released,
// checking its signals between blocks.
void RunJobs(const std::vector<SweepJob>& jobs, RowsOutput& output, const SweepSettings& settings) {
  bool interrupted = false;
  {
    const py::gil_scoped_release unlocked;
    try {
      RunSweep(jobs, output, settings);
    } catch (const RunTimeError&) {
      // The first failure in sweep order, recorded by the output; the sweep stops there.
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();
}

// Row `row` of an (index, thickness, wavelength) table as the library's stack.
OpticalStack RowStack(const ComplexArray& index, const RealArray& thickness,
                      const RealArray& wavelength, std::int64_t row) {
  const auto media = static_cast<std::size_t>(thickness.size());
  const std::complex<double>* n = index.data() + static_cast<std::size_t>(row) * media;
  OpticalStack stack{.Wavelength = wavelength.data()[row], .Index = {}, .Thickness = {}};
  stack.Index.reserve(media);
  for (std::size_t j = 0; j < media; ++j) stack.Index.push_back({n[j].real(), n[j].imag()});
  stack.Thickness.assign(thickness.data(), thickness.data() + media);
  return stack;
}

// The library's evaluation (PhysicsEvaluator) of every row: r, t, R and T
// at once, values that are not finite where the arithmetic cannot represent
// a point; no errors, no zero divisors. Unphysical stacks are ValueError
// (std::invalid_argument). With `absorbed`, also the (rows, columns, media)
// absorbed fractions. With incident_n (rows,), each row's media are a group
// behind a thick layer (PhysicsEvaluator::BehindThickLayer): the first may
// absorb, the tangential term is incident_n sin theta, and T and the
// absorbed fractions are relative to the first medium's forward wave's flux
// Re(q_1) |1|^2 (that wave alone, as intensities add in a thick layer).
// With incoherent (0-based positions of interior media), those media are
// thick incoherent layers (IncoherentEvaluator): R, T and absorbed, r and t NaN.
// With `gradient` (not with absorbed, incident_n or incoherent), in place of
// the absorbed fractions the (rows, columns, parameters, 6) derivatives of
// GradientEvaluator: for each parameter in its order, those of r (real,
// imaginary), t (the same), R and T. With `both` (alone too), s and p at
// once (BothPolarisations): r, t, R, T are (2, rows, columns), s's first,
// then p's (the evaluator's extras), and the finite flag is both's.
// The last element: whether every R and T is finite. Angles outside 0 ... 90
// degrees, and what PhysicsEvaluator refuses, are ValueError.
py::tuple EvaluatePhysics(const ComplexArray& index, const RealArray& thickness,
                          const RealArray& wavelength, const RealArray& angles, Polarisation pol,
                          int threads, bool absorbed, const std::optional<RealArray>& incident_n,
                          const std::vector<int>& incoherent, bool gradient, bool both) {
  const auto rows = static_cast<std::int64_t>(wavelength.size());
  const auto columns = static_cast<std::int64_t>(angles.size());
  const auto media = static_cast<std::size_t>(thickness.size());
  if (incident_n && (incident_n->ndim() != 1 || incident_n->shape(0) != rows))
    throw py::value_error("incident_n: one for each wavelength");
  // With both, s's values fill the first half and p's, from the evaluator's extras,
  // the second.
  const std::vector<py::ssize_t> shape =
      both ? std::vector<py::ssize_t>{2, rows, columns} : std::vector<py::ssize_t>{rows, columns};
  auto r = KeptArray<ComplexArray>(shape);
  auto R = KeptArray<RealArray>(shape);
  auto t = KeptArray<ComplexArray>(shape);
  auto T = KeptArray<RealArray>(shape);
  if (incident_n && !incoherent.empty())
    throw py::value_error("incident_n and incoherent: one or the other");
  if ((gradient || both) && (absorbed || incident_n || !incoherent.empty() || (gradient && both)))
    throw py::value_error(
        "gradient, both: each alone, not with absorbed, incident_n or incoherent");
  const std::size_t parameters = 2 * media + (media > 2 ? media - 2 : 0) + 2;
  // What the evaluators give beyond the values: a point's absorbed
  // fractions, derivatives, or p's r, t, R and T (s's being the values).
  std::vector<py::ssize_t> extras_shape{0};
  std::size_t per_point = 0;
  if (absorbed) {
    per_point = media;
    extras_shape = {rows, columns, static_cast<py::ssize_t>(media)};
  } else if (gradient) {
    per_point = GradientEvaluator::REALS_PER_DERIVATIVE * parameters;
    extras_shape = {rows, columns, static_cast<py::ssize_t>(parameters),
                    GradientEvaluator::REALS_PER_DERIVATIVE};
  } else if (both) {
    per_point = 6;
    extras_shape = {rows, columns, 6};
  }
  auto extras = KeptArray<RealArray>(both ? std::vector<py::ssize_t>{0} : extras_shape);
  for (py::ssize_t i = 0; i < angles.size(); ++i) {
    const double angle = angles.data()[i];
    if (!IsAngleOfIncidence(angle))
      throw py::value_error("angles: from 0 to 90 degrees, got " + std::to_string(angle));
  }
  // One evaluator a row, of the kind asked for.
  std::vector<PhysicsEvaluator> plain;
  std::vector<IncoherentEvaluator> thick;
  std::vector<GradientEvaluator> derivatives;
  std::vector<BothPolarisations> pairs;
  std::vector<const AngleEvaluator*> evaluators;
  const auto count = static_cast<std::size_t>(rows);
  plain.reserve(count), thick.reserve(count), derivatives.reserve(count), pairs.reserve(count);
  for (std::int64_t row = 0; row < rows; ++row) {
    const OpticalStack stack = RowStack(index, thickness, wavelength, row);
    if (incident_n) {
      plain.push_back(PhysicsEvaluator::BehindThickLayer(stack, pol, incident_n->data()[row]));
      evaluators.push_back(&plain.back());
    } else if (!incoherent.empty()) {
      evaluators.push_back(&thick.emplace_back(stack, pol, incoherent));
    } else if (gradient) {
      evaluators.push_back(
          &derivatives.emplace_back(stack, pol,
                                    DerivativeStoresFor(static_cast<std::size_t>(rows * columns) *
                                                        per_point * sizeof(double))));
    } else if (both) {
      evaluators.push_back(&pairs.emplace_back(stack));
    } else {
      evaluators.push_back(&plain.emplace_back(stack, pol));
    }
  }
  std::vector<RowOutput> outputs;
  std::vector<SweepJob> jobs;
  const ListAngles angle_list({angles.data(), static_cast<std::size_t>(columns)});
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::int64_t offset = row * columns;
    RowOutput& out = outputs.emplace_back(
        RowOutput{r.mutable_data() + offset, t.mutable_data() + offset, R.mutable_data() + offset,
                  T.mutable_data() + offset, nullptr,
                  per_point != 0 && !both
                      ? extras.mutable_data() + offset * static_cast<std::int64_t>(per_point)
                      : nullptr});
    if (both) {
      const std::int64_t second = rows * columns + offset;
      out.pr = r.mutable_data() + second, out.pt = t.mutable_data() + second;
      out.pR = R.mutable_data() + second, out.pT = T.mutable_data() + second;
    }
    jobs.push_back({.Physics = evaluators[static_cast<std::size_t>(row)],
                    .Angles = &angle_list,
                    .Points = columns});
  }
  std::vector<PointError> errors;  // the angles of a list cannot fail
  // p's values (both) go through the look-ahead slots to the calling thread,
  // as s's do: written in place by the pool's threads, into fresh memory of
  // the results' size, they cost more than the evaluation.
  RowsOutput output(outputs, errors, per_point, !both);
  RunJobs(jobs, output, {.Threads = threads, .Failures = OnFailure::GoOn});
  return py::make_tuple(r, t, R, T,
                        per_point != 0 && !both ? py::object(extras) : py::object(py::none()),
                        output.Finite());
}

// The fields of every row at every angle and depth: E (rows, columns, depths,
// 3) complex and the absorption density (rows, columns, depths), as
// PhysicsEvaluator::Fields gives them.
py::tuple Fields(const ComplexArray& index, const RealArray& thickness, const RealArray& wavelength,
                 const RealArray& angles, bool pol_is_s, const RealArray& depths) {
  const auto rows = static_cast<py::ssize_t>(wavelength.size());
  const auto columns = static_cast<py::ssize_t>(angles.size());
  const auto count = static_cast<py::ssize_t>(depths.size());
  const auto media = static_cast<std::size_t>(thickness.size());
  if (index.ndim() != 2 || index.shape(0) != rows || index.shape(1) != thickness.size() ||
      media < 1 || depths.ndim() != 1)
    throw py::value_error("index, thickness, wavelength, angles and z do not fit together");
  RequireFinite("z", depths.data(), depths.size());
  ComplexArray field({rows, columns, count, py::ssize_t{3}});
  RealArray absorption({rows, columns, count});
  std::vector<FieldPoint> points(static_cast<std::size_t>(count));
  const std::span<const Real> z(depths.data(), static_cast<std::size_t>(count));
  auto* e = field.mutable_data();
  double* a = absorption.mutable_data();
  for (py::ssize_t row = 0; row < rows; ++row) {
    const OpticalStack stack = RowStack(index, thickness, wavelength, row);
    const PhysicsEvaluator evaluator(stack, pol_is_s ? Polarisation::S : Polarisation::P);
    for (py::ssize_t column = 0; column < columns; ++column) {
      evaluator.Fields(angles.data()[column], z, points);
      for (const FieldPoint& point : points) {
        for (const Complex& component : point.E) *e++ = {component.Re, component.Im};
        *a++ = point.Absorption;
      }
    }
  }
  return py::make_tuple(field, absorption);
}

// index: (rows, N) complex; thickness: (N,), zero for the incident and exit
// media; wavelength: (rows,); angles: (columns,). Returns (r, t, R, T,
// errors, zero divisors, sums): (rows, columns) arrays (t and T None for
// the reflection alone), [(row, column, number, place)] in sweep order and
// [(row, column)]; sums, with keep_sums for the reflection alone, the
// (rows, columns, 5) sums for transmission() when every point kept them,
// else None. threads: how many threads evaluate, 0 for one per processor the
// process may run on.
py::tuple Evaluate(const ComplexArray& index, const RealArray& thickness,
                   const RealArray& wavelength, const RealArray& angles, int quantities,
                   bool stop_at_error, int threads, bool keep_sums, bool program) {
  const auto rows = static_cast<std::int64_t>(wavelength.size());
  const auto columns = static_cast<std::int64_t>(angles.size());
  const auto media = static_cast<py::ssize_t>(thickness.size());
  if (index.ndim() != 2 || index.shape(0) != rows || index.shape(1) != media || media < 1 ||
      (program && media > MAX_LAYERS) || wavelength.ndim() != 1 || angles.ndim() != 1)
    throw py::value_error("index, thickness, wavelength and angles do not fit together");
  if (columns > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("at most 2^31 - 1 angles per wavelength");
  if (quantities < 0 || quantities > 3) throw py::value_error("quantities: 0, 1, 2 or 3");
  if (threads < 0) throw py::value_error("threads: 0 (all processors) or more");
  RequireFinite("index", reinterpret_cast<const double*>(index.data()), 2 * index.size());
  RequireFinite("thickness", thickness.data(), thickness.size());
  RequireFinite("wavelength", wavelength.data(), wavelength.size());
  RequireFinite("angles", angles.data(), angles.size());
  const auto what = static_cast<Wanted>(quantities);
  const Polarisation pol =
      what == Wanted::AllS || what == Wanted::ReflectionS ? Polarisation::S : Polarisation::P;
  if (!program) {
    const py::tuple values = EvaluatePhysics(index, thickness, wavelength, angles, pol, threads,
                                             false, std::nullopt, {}, false, false);
    return py::make_tuple(values[0], values[1], values[2], values[3], py::list(), py::list(),
                          py::none());
  }
  const bool all = what == Wanted::AllP || what == Wanted::AllS;
  keep_sums = keep_sums && !all;

  auto r = KeptArray<ComplexArray>({rows, columns});
  auto R = KeptArray<RealArray>({rows, columns});
  auto t = KeptArray<ComplexArray>(all ? std::vector<py::ssize_t>{rows, columns}
                                       : std::vector<py::ssize_t>{0});
  auto T = KeptArray<RealArray>(all ? std::vector<py::ssize_t>{rows, columns}
                                    : std::vector<py::ssize_t>{0});
  RealArray sums(keep_sums ? std::vector<py::ssize_t>{rows, columns, SUM_DOUBLES}
                           : std::vector<py::ssize_t>{0});
  bool sums_complete = false;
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
    auto* const sums_out =
        reinterpret_cast<TransmissionSums*>(keep_sums ? sums.mutable_data() : nullptr);

    std::vector<Stack> stacks(static_cast<std::size_t>(rows));
    std::vector<RowOutput> outputs;
    for (std::int64_t row = 0; row < rows; ++row) {
      Stack& stack = stacks[static_cast<std::size_t>(row)];
      stack.MediaCount = static_cast<std::int32_t>(media);  // at most MAX_LAYERS, checked
      stack.Wavelength = lambda[row];
      for (int j = 1; j <= static_cast<int>(media); ++j) {
        const std::complex<double> medium = n[row * media + (j - 1)];
        stack.Index[j] = {medium.real(), medium.imag()};
        stack.Thickness[j] = d[j - 1];
      }
      const std::int64_t offset = row * columns;
      outputs.push_back({r_out + offset, all ? t_out + offset : nullptr, R_out + offset,
                         all ? T_out + offset : nullptr, keep_sums ? sums_out + offset : nullptr});
    }
    // Each row one sweep of the engine, all rows spread over one pool.
    const Quantities wanted = all ? Quantities::WithTransmission : Quantities::Reflection;
    const ListAngles angle_list(angle_span);
    std::vector<RowSink> sinks(static_cast<std::size_t>(rows));
    std::vector<SweepJob> jobs;
    jobs.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t row = 0; row < rows; ++row) {
      RowSink& sink = sinks[static_cast<std::size_t>(row)];
      sink.Row = row;
      sink.Points = &zero_divisors;
      jobs.push_back({.NewStack = &stacks[static_cast<std::size_t>(row)],
                      .Sink = &sink,
                      .Pol = pol,
                      .Wanted = wanted,
                      .Angles = &angle_list,
                      .Points = columns,
                      .KeepSums = keep_sums});
    }
    RowsOutput output(outputs, errors);
    RunJobs(jobs, output,
            {.Threads = threads, .Failures = stop_at_error ? OnFailure::Stop : OnFailure::GoOn});
    sums_complete = keep_sums && output.PointsWithSums() == rows * columns;
  }
  py::list error_list;
  for (const PointError& e : errors)
    error_list.append(py::make_tuple(e.Row, e.Column, e.Error.Number, PlaceText(e.Error.At)));
  py::list zero_divisor_list;
  for (std::size_t i = 0; i < zero_divisors.size(); i += 2)
    zero_divisor_list.append(py::make_tuple(zero_divisors[i], zero_divisors[i + 1]));
  return py::make_tuple(r, all ? py::object(t) : py::object(py::none()), R,
                        all ? py::object(T) : py::object(py::none()), error_list, zero_divisor_list,
                        sums_complete ? py::object(sums) : py::object(py::none()));
}

// t and T of every point from the sums Evaluate kept, for the media
// n_first (incident) and n_last (exit) of each row: the values Evaluate
// gives with all quantities, or None when a point is not clean (then
// Evaluate is to be called for them).
py::object Transmission(const RealArray& sums, const ComplexArray& n_first,
                        const ComplexArray& n_last, bool pol_is_s) {
  if (sums.ndim() != 3 || sums.shape(2) != SUM_DOUBLES || n_first.ndim() != 1 ||
      n_last.ndim() != 1 || n_first.shape(0) != sums.shape(0) || n_last.shape(0) != sums.shape(0))
    throw py::value_error("sums, n_first and n_last do not fit together");
  const py::ssize_t rows = sums.shape(0);
  const py::ssize_t columns = sums.shape(1);
  auto t = KeptArray<ComplexArray>({rows, columns});
  auto T = KeptArray<RealArray>({rows, columns});
  bool clean = true;
  {
    const auto* kept = reinterpret_cast<const TransmissionSums*>(sums.data());
    auto* t_out = reinterpret_cast<Complex*>(t.mutable_data());
    double* T_out = T.mutable_data();
    const std::complex<double>* first = n_first.data();
    const std::complex<double>* last = n_last.data();
    const auto size = static_cast<std::size_t>(columns);
    const py::gil_scoped_release unlocked;
    for (py::ssize_t row = 0; row < rows && clean; ++row) {
      const auto offset = static_cast<std::size_t>(row) * size;
      clean = FormTransmissionInLanes(
          {first[row].real(), first[row].imag()}, {last[row].real(), last[row].imag()},
          pol_is_s ? Polarisation::S : Polarisation::P, {kept + offset, size},
          {t_out + offset, size}, {T_out + offset, size});
    }
  }
  if (!clean) return py::none();
  return py::make_tuple(t, T);
}

}  // namespace

void DefineOptics(py::module_& m) {
  m.def("evaluate", &Evaluate, py::arg("index"), py::arg("thickness"), py::arg("wavelength"),
        py::arg("angles"), py::arg("quantities"), py::arg("stop_at_error"), py::arg("threads") = 0,
        py::arg("keep_sums") = false, py::arg("program") = true);
  m.def(
      "physics",
      [](const ComplexArray& index, const RealArray& thickness, const RealArray& wavelength,
         const RealArray& angles, bool pol_is_s, int threads, bool absorbed,
         const std::optional<RealArray>& incident_n, const std::vector<int>& incoherent,
         bool gradient, bool both) {
        if (index.ndim() != 2 || index.shape(0) != wavelength.size() ||
            index.shape(1) != thickness.size() || thickness.size() < 1 || wavelength.ndim() != 1 ||
            angles.ndim() != 1)
          throw py::value_error("index, thickness, wavelength and angles do not fit together");
        if (threads < 0) throw py::value_error("threads: 0 (all processors) or more");
        return EvaluatePhysics(index, thickness, wavelength, angles,
                               pol_is_s ? Polarisation::S : Polarisation::P, threads, absorbed,
                               incident_n, incoherent, gradient, both);
      },
      py::arg("index"), py::arg("thickness"), py::arg("wavelength"), py::arg("angles"),
      py::arg("pol_is_s"), py::arg("threads") = 0, py::arg("absorbed") = false,
      py::arg("incident_n") = py::none(), py::arg("incoherent") = std::vector<int>{},
      py::arg("gradient") = false, py::arg("both") = false);
  m.def("fields", &Fields, py::arg("index"), py::arg("thickness"), py::arg("wavelength"),
        py::arg("angles"), py::arg("pol_is_s"), py::arg("z"));
  m.def("transmission", &Transmission, py::arg("sums"), py::arg("n_first"), py::arg("n_last"),
        py::arg("pol_is_s"));
}

}  // namespace tmstack::python
