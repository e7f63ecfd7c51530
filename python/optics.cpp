// reflect and ellipsometry of the package: the stack evaluated at every
// (wavelength, angle) point, each wavelength's row as one sweep over the
// angles through the core's evaluators (so a zero divisor's stale values are
// the program's), on several threads, with the interpreter lock released
// while the core computes.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "complex/zero_divisor.hpp"
#include "optics/stack_evaluator.hpp"
#include "parallel/block_plan.hpp"
#include "parallel/processor_count.hpp"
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
enum class Wanted { ReflectionP = 0, AllP = 1, AllS = 2 };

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

void Store(const Amplitudes& value, RowOutput out, std::int64_t i) {
  out.r[i] = {value.r.Re, value.r.Im};
  out.R[i] = value.R;
  if (out.t) out.t[i] = {value.t.Re, value.t.Im};
  if (out.T) out.T[i] = value.T;
}

void StoreNaN(RowOutput out, std::int64_t i) {
  out.r[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
  out.R[i] = NOT_A_NUMBER;
  if (out.t) out.t[i] = {NOT_A_NUMBER, NOT_A_NUMBER};
  if (out.T) out.T[i] = NOT_A_NUMBER;
}

// Evaluates columns [begin, end) of a row in order with one evaluator; after
// a failing point (with stop_at_error false) it goes on with the next angle
// and the same evaluator, as a sweep that did not stop would.
template <class Evaluator, class Value>
void EvaluateRange(Evaluator& evaluator, ColumnSink& sink, std::span<const Real> angles,
                   std::size_t begin, std::size_t end, std::int64_t row, bool stop_at_error,
                   bool one_by_one, RowOutput out, std::vector<PointError>& errors) {
  std::vector<Value> values(end - begin);
  std::size_t done = begin;
  while (done < end) {
    sink.Offset = static_cast<std::int64_t>(done) - evaluator.NextPoint();
    try {
      if (one_by_one) {
        for (std::size_t i = done; i < end; ++i) values[i - begin] = evaluator.At(angles[i]);
      } else {
        evaluator.Span(angles.subspan(done, end - done),
                       std::span<Value>(values).subspan(done - begin));
      }
      for (std::size_t i = done; i < end; ++i)
        Store(values[i - begin], out, static_cast<std::int64_t>(i));
      done = end;
    } catch (const RunTimeError& error) {
      const auto failed = static_cast<std::size_t>(evaluator.NextPoint() + sink.Offset);
      for (std::size_t i = done; i < failed; ++i)
        Store(values[i - begin], out, static_cast<std::int64_t>(i));
      StoreNaN(out, static_cast<std::int64_t>(failed));
      errors.push_back({row, static_cast<std::int64_t>(failed), error});
      done = failed + 1;
      if (stop_at_error) return;
    }
  }
}

// A row is cut into blocks of angles that threads evaluate at once, each
// block with an evaluator of its own. A block's results are the sweep's own
// unless its first point keeps a value from the point before: at a point
// without a zero divisor or an error every term of the evaluator is written
// afresh, so nothing after it depends on earlier points. A block whose first
// point had a zero divisor or failed is evaluated again, in order, by the
// evaluator that ended the block before it, exactly as one sweep would.
template <class Evaluator>
struct Block {
  std::int64_t Row = 0;
  std::size_t Begin = 0;
  std::size_t End = 0;
  std::optional<Evaluator> Own;
  ColumnSink Sink;
  Evaluator* Final = nullptr;       // the evaluator whose state ends this block
  ColumnSink* FinalSink = nullptr;  // the sink Final reports to
  std::vector<PointError> Errors;

  bool DependsOnThePointBefore() const {
    const auto first = static_cast<std::int64_t>(Begin);
    return (!Sink.Columns.empty() && Sink.Columns.front() == first) ||
           (!Errors.empty() && Errors.front().Column == first);
  }
};

// Blocks are no shorter than this: thread start-up and the evaluator's
// constants cost about as much as a few hundred points.
constexpr std::size_t MIN_BLOCK = 2048;

// threads: how many threads evaluate the blocks; cut_rows: whether a row
// may be cut into blocks (not when the evaluator's Span has threads of its
// own); one_by_one: At for each angle rather than Span.
template <class Evaluator, class Value, class Make>
void EvaluateRows(const std::vector<Stack>& stacks, std::span<const Real> angles,
                  bool stop_at_error, unsigned threads, bool cut_rows, bool one_by_one, Make make,
                  const std::vector<RowOutput>& outputs, std::vector<PointError>& errors,
                  std::vector<std::int64_t>& zero_divisors) {
  const std::size_t columns = angles.size();
  std::size_t block = std::max<std::size_t>(columns, 1);
  if (cut_rows && threads > 1 && columns >= 2 * MIN_BLOCK)
    block = std::max(MIN_BLOCK, (columns + 4 * threads - 1) / (4 * threads));
  std::vector<Block<Evaluator>> blocks;
  for (std::size_t row = 0; row < stacks.size(); ++row) {
    std::size_t begin = 0;
    do {
      Block<Evaluator>& b = blocks.emplace_back();
      b.Row = static_cast<std::int64_t>(row);
      b.Begin = begin;
      b.End = std::min(columns, begin + block);
      begin = b.End;
    } while (begin < columns);
  }

  // The blocks' evaluators point at their sinks: the vector stays as it is.
  auto evaluate = [&](Block<Evaluator>& b) {
    b.Own.emplace(make(stacks[static_cast<std::size_t>(b.Row)], b.Sink));
    b.Final = &*b.Own;
    b.FinalSink = &b.Sink;
    EvaluateRange<Evaluator, Value>(*b.Own, b.Sink, angles, b.Begin, b.End, b.Row, stop_at_error,
                                    one_by_one, outputs[static_cast<std::size_t>(b.Row)], b.Errors);
  };
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, blocks.size()));
  if (workers <= 1) {
    for (auto& b : blocks) {
      evaluate(b);
      if (stop_at_error && !b.Errors.empty()) break;
    }
  } else {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
      for (std::size_t i = next.fetch_add(1); i < blocks.size(); i = next.fetch_add(1)) {
        try {
          evaluate(blocks[i]);
        } catch (...) {
          const std::lock_guard<std::mutex> hold(failure_lock);
          if (!failure) failure = std::current_exception();
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < workers; ++i) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
  }

  // In sweep order: a block that depends on the point before is evaluated
  // again by the evaluator that ended the block before (its zero divisors
  // then go to that evaluator's sink, after the ones it holds); then the
  // errors and zero divisors are collected in order.
  std::size_t count = blocks.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Block<Evaluator>& b = blocks[i];
    if (!b.Final) {  // never evaluated: an earlier error stopped the call
      count = i;
      break;
    }
    if (i > 0 && blocks[i - 1].Row == b.Row && b.DependsOnThePointBefore()) {
      const Block<Evaluator>& before = blocks[i - 1];
      b.Sink.Columns.clear();
      b.Errors.clear();
      b.Final = before.Final;
      b.FinalSink = before.FinalSink;
      EvaluateRange<Evaluator, Value>(*b.Final, *b.FinalSink, angles, b.Begin, b.End, b.Row,
                                      stop_at_error, one_by_one,
                                      outputs[static_cast<std::size_t>(b.Row)], b.Errors);
    }
    if (stop_at_error && !b.Errors.empty()) {
      count = i + 1;
      break;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Block<Evaluator>& b = blocks[i];
    errors.insert(errors.end(), b.Errors.begin(), b.Errors.end());
    for (std::int64_t column : b.Sink.Columns) {
      zero_divisors.push_back(b.Row);
      zero_divisors.push_back(column);
    }
  }
}

// Every Real the core holds is finite.
void RequireFinite(const char* name, const double* values, py::ssize_t count) {
  for (py::ssize_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i]))
      throw py::value_error(std::string(name) + ": finite numbers only");
}

// index: (rows, N) complex; thickness: (N,), zero for the incident and exit
// media; wavelength: (rows,); angles: (columns,). Returns (r, t, R, T,
// errors, zero divisors): (rows, columns) arrays (t and T None for p's
// reflection alone), [(row, column, number, place)] in sweep order and
// [(row, column)]. threads: how many threads evaluate, 0 for one per
// processor the process may run on.
py::tuple Evaluate(const ComplexArray& index, const RealArray& thickness,
                   const RealArray& wavelength, const RealArray& angles, int quantities,
                   bool stop_at_error, int threads) {
  const auto rows = static_cast<std::int64_t>(wavelength.size());
  const auto columns = static_cast<std::int64_t>(angles.size());
  const auto media = static_cast<int>(thickness.size());
  if (index.ndim() != 2 || index.shape(0) != rows || index.shape(1) != media || media < 1 ||
      media > MAX_LAYERS || wavelength.ndim() != 1 || angles.ndim() != 1)
    throw py::value_error("index, thickness, wavelength and angles do not fit together");
  if (columns > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("at most 2^31 - 1 angles per wavelength");
  if (quantities < 0 || quantities > 2) throw py::value_error("quantities: 0, 1 or 2");
  if (threads < 0) throw py::value_error("threads: 0 (all processors) or more");
  RequireFinite("index", reinterpret_cast<const double*>(index.data()), 2 * index.size());
  RequireFinite("thickness", thickness.data(), thickness.size());
  RequireFinite("wavelength", wavelength.data(), wavelength.size());
  RequireFinite("angles", angles.data(), angles.size());
  const auto what = static_cast<Wanted>(quantities);
  const bool all = what != Wanted::ReflectionP;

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

    std::vector<Stack> stacks(static_cast<std::size_t>(rows));
    std::vector<RowOutput> outputs;
    for (std::int64_t row = 0; row < rows; ++row) {
      Stack& stack = stacks[static_cast<std::size_t>(row)];
      stack.LayerCount = media;
      stack.Wavelength = lambda[row];
      for (int j = 1; j <= media; ++j) {
        const std::complex<double> medium = n[row * media + (j - 1)];
        stack.Index[j] = {medium.real(), medium.imag()};
        stack.Thickness[j] = d[j - 1];
      }
      const std::int64_t offset = row * columns;
      outputs.push_back({r_out + offset, all ? t_out + offset : nullptr, R_out + offset,
                         all ? T_out + offset : nullptr});
    }
    const unsigned workers = static_cast<unsigned>(threads > 0 ? threads : UsableProcessorCount());

    py::gil_scoped_release unlocked;
    if (what == Wanted::ReflectionP) {
      // StackEvaluator's Span has threads of its own for a long row; rows too
      // short for them are spread over the threads here, whole. With one
      // thread asked for, At for each angle.
      const bool short_rows = columns * media < 2 * MIN_WORK_PER_THREAD;
      const unsigned row_workers = workers > 1 && short_rows ? workers : 1;
      EvaluateRows<StackEvaluator, Amplitudes>(
          stacks, angle_span, stop_at_error, row_workers, false, workers == 1,
          [](const Stack& stack, ColumnSink& sink) { return StackEvaluator(stack, sink); }, outputs,
          errors, zero_divisors);
    } else {
      const Polarisation pol = what == Wanted::AllS ? Polarisation::S : Polarisation::P;
      EvaluateRows<StackEvaluator, Amplitudes>(
          stacks, angle_span, stop_at_error, workers, true, false,
          [pol](const Stack& stack, ColumnSink& sink) {
            return StackEvaluator(stack, sink, pol, Quantities::WithTransmission);
          },
          outputs, errors, zero_divisors);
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
        py::arg("angles"), py::arg("quantities"), py::arg("stop_at_error"), py::arg("threads") = 0);
}

}  // namespace tmstack::python
