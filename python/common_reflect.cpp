// reflect's common call, checked and evaluated here without numpy's
// conversions: the index a list (or tuple) of numbers or a complex128 or
// float64 array of the media, the thickness a list of real numbers or a
// float64 array, the wavelength a number or a float64 array of one, the
// angles a number or a contiguous float64 array, p or s, the library's
// evaluation. It
// is an optimiser's or a fit's call, made thousands of times, where the
// arguments' handling cost many times the arithmetic.
//
// Anything else, and anything the package would refuse or warn about (a value
// out of range, a point without a finite result), returns None, and the
// package's own path (python/tmstack/_optics.py) takes the call from the
// start: so its checks and words stay in one place, and a call here changes
// nothing that the other path could see but the time.

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <structmember.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tmstack/optics/gradient_evaluator.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include <tmstack/sweep/sweep_engine.hpp>
#include "python/bindings.hpp"
#include "python/kept_arrays.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

// numpy's own constructors, from pybind11's table of them: a fit's call
// makes several small arrays, and py::array_t spends more on its shapes and
// strides than numpy on the array.
using Dimensions = std::array<Py_intptr_t, 4>;

// A C-ordered array of numpy type `type`, its first `ndim` dimensions
// `dims`, over `data`, the memory of `owner`, which it keeps alive; with
// data null, in memory of its own (uninitialised). An empty object with
// Python's error set when there is no memory.
py::object ArrayOver(int type, const Dimensions& dims, int ndim, void* data,
                     const py::object& owner) {
  const auto& api = py::detail::npy_api::get();
  PyObject* const descr = api.PyArray_DescrFromType_(type);  // the array takes it
  if (descr == nullptr) return {};
  constexpr int WRITEABLE_C_ORDER = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                    py::detail::npy_api::NPY_ARRAY_WRITEABLE_ |
                                    py::detail::npy_api::NPY_ARRAY_ALIGNED_;
  auto array = py::reinterpret_steal<py::object>(
      api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, ndim, dims.data(), nullptr, data,
                                data != nullptr ? WRITEABLE_C_ORDER : 0, nullptr));
  if (!array || data == nullptr) return array;
  // (on failure numpy releases the owner: kept memory is kept again)
  if (api.PyArray_SetBaseObject_(array.ptr(), owner.inc_ref().ptr()) != 0) return {};
  return array;
}

// A new array as ArrayOver makes it; data its memory, kept from earlier
// results when it is large (python/kept_arrays.hpp).
py::object NewArray(int type, const Dimensions& dims, int ndim, void*& data) {
  std::size_t bytes = type == py::detail::npy_api::NPY_CDOUBLE_ ? 16 : 8;
  for (int j = 0; j < ndim; ++j)
    bytes *= static_cast<std::size_t>(dims[static_cast<std::size_t>(j)]);
  if (bytes >= KEPT_MIN_BYTES) {
    const KeptMemory kept = TakeKeptMemory(bytes);
    if (kept.Data != nullptr) {
      data = kept.Data;
      return ArrayOver(type, dims, ndim, kept.Data, kept.Owner);
    }
  }
  py::object array = ArrayOver(type, dims, ndim, nullptr, py::none());
  if (array) data = py::detail::array_proxy(array.ptr())->data;
  return array;
}
constexpr int REALS = py::detail::npy_api::NPY_DOUBLE_;

constexpr int COMPLEXES = py::detail::npy_api::NPY_CDOUBLE_;

// numpy's float64 and complex128 scalars, as its C interface lays them out
// (numpy/arrayscalars.h): made here by their types' allocator, as numpy's
// PyArrayScalar_New does. Checked against the types' sizes when the module
// loads; otherwise the common call is not taken.
struct DoubleScalar {
  PyObject_HEAD double Value;
};
struct ComplexScalar {
  PyObject_HEAD double Re;
  double Im;
};

struct Types {
  PyTypeObject* Float64 = nullptr;
  PyTypeObject* Complex128 = nullptr;
  PyTypeObject* NdArray = nullptr;
  bool Usable = false;
};
Types types;

PyObject* NewFloat64(double value) {
  PyObject* scalar = types.Float64->tp_alloc(types.Float64, 0);
  if (scalar != nullptr) reinterpret_cast<DoubleScalar*>(scalar)->Value = value;
  return scalar;
}

PyObject* NewComplex128(Complex value) {
  PyObject* scalar = types.Complex128->tp_alloc(types.Complex128, 0);
  if (scalar != nullptr) {
    reinterpret_cast<ComplexScalar*>(scalar)->Re = value.Re;
    reinterpret_cast<ComplexScalar*>(scalar)->Im = value.Im;
  }
  return scalar;
}

// Integers that numpy and this conversion give the same double: |n| <= 2^53.
bool ExactInteger(PyObject* number, double& value) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(number, &overflow);
  if (overflow != 0 || (n == -1 && PyErr_Occurred() != nullptr)) {
    PyErr_Clear();
    return false;
  }
  constexpr long long LIMIT = 1LL << 53;
  if (n > LIMIT || n < -LIMIT) return false;
  value = static_cast<double>(n);
  return true;
}

// A real number: a float or numpy's float64, or an int (not a bool).
bool RealNumber(PyObject* number, double& value) {
  if (PyFloat_CheckExact(number) || Py_TYPE(number) == types.Float64) {
    value = PyFloat_AS_DOUBLE(number);
    return true;
  }
  return PyLong_CheckExact(number) && ExactInteger(number, value);
}

bool ComplexNumber(PyObject* number, Complex& value) {
  if (PyComplex_CheckExact(number) || Py_TYPE(number) == types.Complex128) {
    const Py_complex c = PyComplex_AsCComplex(number);
    value = {c.real, c.imag};
    return true;
  }
  double re = 0;
  if (!RealNumber(number, re)) return false;
  value = {re, 0};
  return true;
}

// The numbers of a list or a tuple (items is null for an empty one).
bool Items(PyObject* sequence, PyObject* const*& items, Py_ssize_t& count) {
  if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) return false;
  count = PySequence_Fast_GET_SIZE(sequence);
  items = PySequence_Fast_ITEMS(sequence);
  return true;
}

// A numpy array (an ndarray itself) of native float64 or complex128
// numbers, C-contiguous and aligned, read from numpy's array struct (its
// buffer export cost more than the rest of reading it: format strings and
// a cache of them). Borrowed: the call reads it while it holds the
// interpreter's lock, and copies what it reads after releasing it.
class NumberArray {
 public:
  // Any such array; TakeReals: float64 of at most one dimension.
  bool Take(PyObject* array) {
    if (Py_TYPE(array) != types.NdArray) return false;
    const auto* fields = py::detail::array_proxy(array);
    const auto* descr = py::detail::array_descriptor_proxy(fields->descr);
    constexpr int layout =
        py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    const bool native =
        descr->byteorder == '=' || descr->byteorder == '|' ||
        descr->byteorder == (std::endian::native == std::endian::little ? '<' : '>');
    if ((fields->flags & layout) != layout || !native) return false;
    complex_ = descr->type_num == py::detail::npy_api::NPY_CDOUBLE_ && descr->elsize == 16;
    if (!complex_ && !(descr->type_num == py::detail::npy_api::NPY_DOUBLE_ && descr->elsize == 8))
      return false;
    data_ = reinterpret_cast<const double*>(fields->data);
    ndim_ = fields->nd;
    shape_ = fields->dimensions;
    count_ = 1;
    for (int axis = 0; axis < ndim_; ++axis) count_ *= shape_[axis];
    held_ = true;
    return true;
  }
  bool TakeReals(PyObject* array) { return Take(array) && !complex_ && ndim_ <= 1; }
  std::span<const double> Values() const {  // of reals
    return {data_, static_cast<std::size_t>(count_)};
  }
  int Dimensions() const { return ndim_; }
  Py_ssize_t Extent(int axis) const { return shape_[axis]; }
  Py_ssize_t Count() const { return count_; }
  Complex At(Py_ssize_t i) const {
    return complex_ ? Complex{data_[2 * i], data_[2 * i + 1]} : Complex{data_[i], 0};
  }
  bool Held() const { return held_; }

 private:
  const double* data_ = nullptr;
  const Py_intptr_t* shape_ = nullptr;
  Py_ssize_t count_ = 0;
  int ndim_ = 0;
  bool held_ = false;
  bool complex_ = false;
};

// The package's Reflection class (python/tmstack/_optics.py), whose
// objects the common call makes, and where in them its slots are, in
// SLOT_NAMES' order (from the slots' descriptors, which a class's
// __slots__ makes): filled as a new object's slots, without a Python-level
// constructor, which cost a third of a one-angle call.
constexpr int SLOTS = 9;
constexpr const char* SLOT_NAMES[SLOTS] = {
    "r", "R", "_t", "_T", "_grad", "_gradient", "_transmission", "_absorption", "_absorbed"};
struct ResultType {
  PyTypeObject* Type = nullptr;
  Py_ssize_t Offsets[SLOTS] = {};
};
ResultType result;

// A new Reflection with these values (references borrowed), or null with
// Python's error set. Its slots are empty (tp_alloc zeroes the object)
// until filled here, before anything else can see it.
PyObject* NewResult(PyObject* const (&values)[SLOTS]) {
  PyObject* object = result.Type->tp_alloc(result.Type, 0);
  if (object == nullptr) return nullptr;
  for (int j = 0; j < SLOTS; ++j)
    *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(object) + result.Offsets[j]) =
        Py_NewRef(values[j]);
  return object;
}

// The package's words for pol and errors, interned: a literal in the
// caller's code is the same object, so most calls compare one pointer.
struct Words {
  PyObject* P = nullptr;
  PyObject* S = nullptr;
  PyObject* Raise = nullptr;
  PyObject* Nan = nullptr;
};
Words words;

bool Is(PyObject* text, PyObject* word, const char* what) {
  return text == word ||
         (PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, what) == 0);
}

// The values of one sweep into numpy's arrays (or, for one angle, into one
// point), with the interpreter's signals checked between blocks when its
// lock is released, as the package's other evaluations do.
class CommonOutput final : public SweepValues {
 public:
  // derivatives: with gradient=True, GradientEvaluator's extras of every
  // point (per_point of them), written in place.
  CommonOutput(Amplitudes* point, Complex* r, Complex* t, double* R, double* T, bool unlocked,
               double* derivatives = nullptr, std::size_t per_point = 0)
      : point_(point), r_(r), t_(t), R_(R), T_(T), derivatives_(derivatives), unlocked_(unlocked) {
    if (unlocked) last_check_ = Clock::now();
    if (derivatives != nullptr) KeepExtras(per_point, true);
  }
  Real* ExtrasOf(std::size_t /*job*/) override { return derivatives_; }
  // Points put one at a time: none, a physics job's blocks are always kept.
  void StoreExtras(std::size_t /*job*/, std::int64_t first, std::span<const Real> extras) override {
    std::copy(extras.begin(), extras.end(),
              derivatives_ + static_cast<std::size_t>(first) * ExtrasPerPoint());
  }

  // As the package's other path decides whether to look further.
  void Store(std::size_t /*job*/, std::int64_t i, const Amplitudes& value) override {
    if (!Put(i, value)) finite_.store(false, std::memory_order_relaxed);
  }
  // The blocks straight into the results, from the pool's threads too.
  bool InPlace() const override { return true; }
  void PutInPlace(const SweepBlock& block, std::span<const Amplitudes> values,
                  std::span<const Real> /*extras*/) override {
    bool finite = true;
    std::int64_t i = block.First;
    for (const Amplitudes& value : values) finite = Put(i++, value) && finite;
    if (!finite) finite_.store(false, std::memory_order_relaxed);
  }
  PlanarValues PlanarInPlace(const SweepBlock& block) override {
    if (point_ != nullptr) return {};
    const auto at = static_cast<std::size_t>(block.First);
    return {r_ + at, t_ + at, R_ + at, T_ + at};
  }
  void PutPlanar(const SweepBlock& /*block*/, bool finite) override {
    if (!finite) finite_.store(false, std::memory_order_relaxed);
  }
  void AfterBlock() override {
    if (!unlocked_) return;  // one block: no time to interrupt
    const Clock::time_point now = Clock::now();
    if (now - last_check_ < SIGNAL_CHECK_INTERVAL) return;
    last_check_ = now;
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw Interrupted{};
  }
  bool Finite() const { return finite_.load(std::memory_order_relaxed); }

  struct Interrupted {};

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds SIGNAL_CHECK_INTERVAL{20};

  // Whether R and T are finite.
  bool Put(std::int64_t i, const Amplitudes& value) {
    if (point_ != nullptr) {
      *point_ = value;
    } else {
      const auto at = static_cast<std::size_t>(i);
      r_[at] = value.r;
      t_[at] = value.t;
      R_[at] = value.R;
      T_[at] = value.T;
    }
    return std::isfinite(value.R) && std::isfinite(value.T);
  }

  Amplitudes* point_;
  Complex* r_;
  Complex* t_;
  double* R_;
  double* T_;
  double* derivatives_;
  bool unlocked_;
  Clock::time_point last_check_{};
  std::atomic<bool> finite_{true};
};

// A sweep of this many point-media or more (tens of microseconds) releases
// the interpreter's lock while it runs, and checks its signals between
// blocks; a shorter one keeps it (a fit's 400 angles x 3 media: releasing
// it and taking it back, and the clock's checks, cost 0.1 of its 6 us).
constexpr Py_ssize_t UNLOCKED_WORK = 16384;

// reflect_common(index, thickness, wavelength, angles, pol, errors, threads,
// unit, program, incoherent, gradient) -> a Reflection or None: r, t, R, T in
// the results' shape (numpy scalars for a number of angles and wavelength);
// for the absorbed fractions' later evaluation, the stack as read and a
// copy of the angles;
// with gradient=True (the bool), GradientEvaluator's derivatives, the
// results' shape + (parameters, 6), for grad's views.
PyObject* ReflectCommon(PyObject* /*module*/, PyObject* const* args, Py_ssize_t count) {
  if (count != 11 || !types.Usable || result.Type == nullptr) Py_RETURN_NONE;
  PyObject* const index = args[0];
  PyObject* const thickness = args[1];
  PyObject* const wavelength = args[2];
  PyObject* const angles = args[3];
  PyObject* const pol = args[4];
  PyObject* const errors = args[5];
  PyObject* const threads = args[6];
  const bool gradient = args[10] == Py_True;
  if (args[7] != Py_None || args[8] != Py_False || args[9] != Py_None ||
      (args[10] != Py_False && !gradient))
    Py_RETURN_NONE;
  const bool s = Is(pol, words.S, "s");
  if (!s && !Is(pol, words.P, "p")) Py_RETURN_NONE;
  if (!Is(errors, words.Raise, "raise") && !Is(errors, words.Nan, "nan")) Py_RETURN_NONE;
  int thread_count = 0;
  if (threads != Py_None) {
    double n = 0;
    if (!PyLong_CheckExact(threads) || !ExactInteger(threads, n) || n < 1 ||
        n > std::numeric_limits<std::int32_t>::max())
      Py_RETURN_NONE;
    thread_count = static_cast<int>(n);
  }

  // The checks of the package's _physical, without its words.
  OpticalStack stack;
  // A wavelength array of one gives the results a first axis of one.
  NumberArray wavelength_array;
  bool by_wavelength = false;
  if (!RealNumber(wavelength, stack.Wavelength)) {
    if (!wavelength_array.TakeReals(wavelength) || wavelength_array.Values().size() != 1)
      Py_RETURN_NONE;
    stack.Wavelength = wavelength_array.Values()[0];
    by_wavelength = wavelength_array.Dimensions() == 1;
  }
  if (!(stack.Wavelength > 0) || !std::isfinite(stack.Wavelength)) Py_RETURN_NONE;
  Py_ssize_t media = 0;
  PyObject* const* n = nullptr;
  NumberArray index_array;
  const bool index_listed = Items(index, n, media);
  if (!index_listed) {
    // (media,), or (media, 1) over a wavelength array of one
    if (!index_array.Take(index) ||
        !(index_array.Dimensions() == 1 ||
          (index_array.Dimensions() == 2 && by_wavelength && index_array.Extent(1) == 1)))
      Py_RETURN_NONE;
    media = index_array.Count();
  }
  if (media < 1) Py_RETURN_NONE;
  stack.Index.resize(static_cast<std::size_t>(media));
  for (Py_ssize_t j = 0; j < media; ++j) {
    Complex& medium = stack.Index[static_cast<std::size_t>(j)];
    if (index_listed ? !ComplexNumber(n[j], medium) : (medium = index_array.At(j), false))
      Py_RETURN_NONE;
    if (!std::isfinite(medium.Re) || !std::isfinite(medium.Im) || !(medium.Im >= 0) ||
        (j == 0 && medium.Im != 0))
      Py_RETURN_NONE;
  }
  const auto layers = static_cast<std::size_t>(std::max<Py_ssize_t>(media - 2, 0));
  stack.Thickness.assign(static_cast<std::size_t>(media), 0.0);
  NumberArray thickness_array;
  Py_ssize_t given = 0;
  PyObject* const* d = nullptr;
  if (Items(thickness, d, given)) {
    if (static_cast<std::size_t>(given) != layers) Py_RETURN_NONE;
    for (std::size_t j = 0; j < layers; ++j)
      if (!RealNumber(d[j], stack.Thickness[j + 1])) Py_RETURN_NONE;
  } else if (thickness_array.TakeReals(thickness) && thickness_array.Values().size() == layers) {
    std::copy_n(thickness_array.Values().begin(), layers, stack.Thickness.begin() + 1);
  } else {
    Py_RETURN_NONE;
  }
  for (std::size_t j = 1; j <= layers; ++j)
    if (!(stack.Thickness[j] >= 0) || !std::isfinite(stack.Thickness[j])) Py_RETURN_NONE;

  double one_angle = 0;
  NumberArray angle_array;
  std::span<const double> angle_list;
  bool scalar = true;
  bool from_array = false;
  if (RealNumber(angles, one_angle)) {
    angle_list = {&one_angle, 1};
  } else if (angle_array.TakeReals(angles)) {
    angle_list = angle_array.Values();
    scalar = angle_array.Dimensions() == 0;
    from_array = true;
  } else {
    Py_RETURN_NONE;
  }
  if (!AreAnglesOfIncidence(angle_list)) Py_RETURN_NONE;

  // The results, and the angles' copy, before the evaluation.
  const auto points = static_cast<Py_ssize_t>(angle_list.size());
  py::object r;
  py::object t;
  py::object R;
  py::object T;
  py::object angle_copy;
  py::object derivatives;
  double* derivatives_out = nullptr;
  const auto parameters = static_cast<Py_ssize_t>(2 * media + 2 + static_cast<Py_ssize_t>(layers));
  constexpr auto PARTS = static_cast<Py_ssize_t>(GradientEvaluator::REALS_PER_DERIVATIVE);
  Amplitudes point{};
  Complex* r_out = nullptr;
  Complex* t_out = nullptr;
  double* R_out = nullptr;
  double* T_out = nullptr;
  // One wavelength of an array: (1,) + the angles' shape.
  const bool scalar_out = scalar && !by_wavelength;
  Dimensions shape{};
  int ndim = 0;
  if (by_wavelength) shape[ndim++] = 1;
  if (!scalar) shape[ndim++] = points;
  void* data = nullptr;
  if (scalar) {
    // a number is kept as it is; a 0-d array's value as a float64
    angle_copy = from_array ? py::reinterpret_steal<py::object>(NewFloat64(angle_list[0]))
                            : py::reinterpret_borrow<py::object>(angles);
    if (!angle_copy) return nullptr;
  } else {
    angle_copy = NewArray(REALS, {points}, 1, data);
    if (!angle_copy) return nullptr;
    std::copy(angle_list.begin(), angle_list.end(), static_cast<double*>(data));
    // The sweep reads the copy: the caller's array is not held while the
    // interpreter's lock is released.
    angle_list = {static_cast<const double*>(data), angle_list.size()};
  }
  if (!scalar_out && points * 6 * static_cast<Py_ssize_t>(sizeof(double)) <
                         static_cast<Py_ssize_t>(KEPT_MIN_BYTES)) {
    // A short sweep's four in one allocation (one of numpy's memory requests
    // in place of four, a tenth of a fit's call), each a view of it: r and
    // t, then R and T.
    const py::object all = NewArray(REALS, {6 * points}, 1, data);
    if (!all) return nullptr;
    auto* const reals = static_cast<double*>(data);
    r_out = reinterpret_cast<Complex*>(reals);
    t_out = reinterpret_cast<Complex*>(reals + 2 * points);
    R_out = reals + 4 * points;
    T_out = reals + 5 * points;
    r = ArrayOver(COMPLEXES, shape, ndim, r_out, all);
    t = ArrayOver(COMPLEXES, shape, ndim, t_out, all);
    R = ArrayOver(REALS, shape, ndim, R_out, all);
    T = ArrayOver(REALS, shape, ndim, T_out, all);
    if (!r || !t || !R || !T) return nullptr;
  } else if (!scalar_out) {
    r = NewArray(COMPLEXES, shape, ndim, data);
    r_out = static_cast<Complex*>(data);
    t = NewArray(COMPLEXES, shape, ndim, data);
    t_out = static_cast<Complex*>(data);
    R = NewArray(REALS, shape, ndim, data);
    R_out = static_cast<double*>(data);
    T = NewArray(REALS, shape, ndim, data);
    T_out = static_cast<double*>(data);
    if (!r || !t || !R || !T) return nullptr;
  }
  if (gradient) {
    Dimensions per_point = shape;
    per_point[static_cast<std::size_t>(ndim)] = parameters;
    per_point[static_cast<std::size_t>(ndim) + 1] = PARTS;
    derivatives = NewArray(REALS, per_point, ndim + 2, data);
    if (!derivatives) return nullptr;
    derivatives_out = static_cast<double*>(data);
  }

  const bool unlocked =
      points * media * (gradient ? GradientEvaluator::GRADIENT_COST : 1) >= UNLOCKED_WORK;
  bool finite = false;
  bool interrupted = false;
  try {
    std::optional<py::gil_scoped_release> released;
    if (unlocked) released.emplace();
    const Polarisation pol_of = s ? Polarisation::S : Polarisation::P;
    std::optional<PhysicsEvaluator> values;
    std::optional<GradientEvaluator> with_derivatives;
    const AngleEvaluator* evaluator = nullptr;
    if (gradient)
      evaluator = &with_derivatives.emplace(
          stack, pol_of,
          DerivativeStoresFor(static_cast<std::size_t>(points * parameters * PARTS) *
                              sizeof(double)));
    else
      evaluator = &values.emplace(stack, pol_of);
    const ListAngles list(angle_list);
    const SweepJob job{.Physics = evaluator, .Angles = &list, .Points = points};
    CommonOutput output(scalar_out ? &point : nullptr, r_out, t_out, R_out, T_out, unlocked,
                        derivatives_out, static_cast<std::size_t>(parameters * PARTS));
    try {
      if (points == 1 && !gradient) {
        // one point: no sweep to plan or share, and not a group of lanes
        // (the same bits)
        output.Store(0, 0, values->At(angle_list[0]));
      } else if (points == 1) {
        Amplitudes value{};
        evaluator->EvaluateBlock(angle_list, {&value, 1},
                                 {derivatives_out, evaluator->ExtrasPerPoint()});
        output.Store(0, 0, value);
      } else {
        RunSweep({&job, 1}, output, {.Threads = thread_count, .Failures = OnFailure::GoOn});
      }
    } catch (const CommonOutput::Interrupted&) {
      interrupted = true;
    }
    finite = output.Finite();
  } catch (...) {
    // What the evaluator refuses, memory that runs short: the package's
    // path says what.
    Py_RETURN_NONE;
  }
  if (interrupted) return nullptr;  // the signal handler's exception
  if (!finite) Py_RETURN_NONE;      // errors= decides: the package's path
  if (scalar_out) {
    r = py::reinterpret_steal<py::object>(NewComplex128(point.r));
    t = py::reinterpret_steal<py::object>(NewComplex128(point.t));
    R = py::reinterpret_steal<py::object>(NewFloat64(point.R));
    T = py::reinterpret_steal<py::object>(NewFloat64(point.T));
    if (!r || !t || !R || !T) return nullptr;
  }
  // The stack as the call read it, packed for the absorbed fractions' later
  // evaluation: the media's count, the wavelength, the layers'
  // thicknesses, each index's real and imaginary part (one bytes object in
  // place of copies of the caller's arrays).
  const auto packed_count = static_cast<Py_ssize_t>(2 + layers + 2 * stack.Index.size());
  const py::object packed = py::reinterpret_steal<py::object>(
      PyBytes_FromStringAndSize(nullptr, packed_count * static_cast<Py_ssize_t>(sizeof(double))));
  if (!packed) return nullptr;
  double* const values_out = reinterpret_cast<double*>(PyBytes_AS_STRING(packed.ptr()));
  values_out[0] = static_cast<double>(media);
  values_out[1] = stack.Wavelength;
  std::copy_n(stack.Thickness.begin() + 1, layers, values_out + 2);
  for (std::size_t j = 0; j < stack.Index.size(); ++j) {
    values_out[2 + layers + 2 * j] = stack.Index[j].Re;
    values_out[3 + layers + 2 * j] = stack.Index[j].Im;
  }
  // The arguments of the package's _common_absorbed and _gradient, called
  // at the first use of absorbed and grad.
  const py::object absorption = py::reinterpret_steal<py::object>(PyTuple_Pack(
      5, packed.ptr(), angle_copy.ptr(), by_wavelength ? Py_True : Py_False, pol, threads));
  if (!absorption) return nullptr;
  py::object gradient_arguments = py::none();
  if (gradient) {
    const py::object media_count = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(media));
    if (!media_count) return nullptr;
    gradient_arguments =
        py::reinterpret_steal<py::object>(PyTuple_Pack(2, derivatives.ptr(), media_count.ptr()));
    if (!gradient_arguments) return nullptr;
  }
  PyObject* const values[SLOTS] = {r.ptr(), R.ptr(),          t.ptr(),
                                   T.ptr(), Py_None,          gradient_arguments.ptr(),
                                   Py_None, absorption.ptr(), Py_None};
  return NewResult(values);
}

// reflect_common_result(Reflection): the class of the common call's
// results. Until then, or for a class without those slots (writable
// object slots, as __slots__ makes them), the common call is not taken.
PyObject* ReflectCommonResult(PyObject* /*module*/, PyObject* type) {
  result = {};
  if (!PyType_Check(type)) Py_RETURN_NONE;
  ResultType found{.Type = reinterpret_cast<PyTypeObject*>(type)};
  for (int j = 0; j < SLOTS; ++j) {
    PyObject* const slot = PyDict_GetItemString(found.Type->tp_dict, SLOT_NAMES[j]);
    if (slot == nullptr || Py_TYPE(slot) != &PyMemberDescr_Type) Py_RETURN_NONE;
    const PyMemberDef* const member = reinterpret_cast<PyMemberDescrObject*>(slot)->d_member;
    if (member->type != T_OBJECT_EX || (member->flags & READONLY) != 0 || member->offset <= 0)
      Py_RETURN_NONE;
    found.Offsets[j] = member->offset;
  }
  Py_INCREF(type);
  result = found;
  Py_RETURN_NONE;
}

// reflect itself: the common call straight from reflect's keywords, and
// any other call (or anything the common call leaves, None) handed as it
// came to the package's path, the Python function `fallback`: the same
// results, errors and words, without a Python frame and a second call of
// eleven arguments in front of every fit's call (0.4-0.6 of its 5 us).
struct Front {
  PyObject* Fallback = nullptr;
  std::array<PyObject*, 11> Names{};     // reflect_common's arguments, in its order
  std::array<PyObject*, 11> Defaults{};  // null for the four without a default
  std::string Doc;                       // the signature and the package function's own
};
Front front;

PyObject* ReflectFront(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const auto fallback = [&] { return PyObject_Vectorcall(front.Fallback, args, nargs, kwnames); };
  const Py_ssize_t given = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (nargs != 0 || given > 11) return fallback();
  std::array<PyObject*, 11> values = front.Defaults;
  for (Py_ssize_t i = 0; i < given; ++i) {
    PyObject* const name = PyTuple_GET_ITEM(kwnames, i);
    std::size_t j = 0;
    while (j < front.Names.size() && front.Names[j] != name) ++j;
    // A name made at run time is not the interned one.
    if (j == front.Names.size()) {
      j = 0;
      while (j < front.Names.size() && PyUnicode_Compare(front.Names[j], name) != 0) ++j;
    }
    if (j == front.Names.size()) return fallback();  // an unknown keyword: its TypeError
    values[j] = args[i];
  }
  for (PyObject* value : values)
    if (value == nullptr) return fallback();  // a required argument missing: its TypeError
  PyObject* const common = ReflectCommon(module, values.data(), 11);
  if (common != Py_None) return common;  // the results, or the error raised
  Py_DECREF(common);
  return fallback();
}

// reflect_front(fallback, doc): reflect as a function of the core, which
// hands what it leaves to fallback; doc its text after the signature.
PyObject* MakeReflectFront(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !PyCallable_Check(args[0]) || !PyUnicode_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "reflect_front(fallback, doc)");
    return nullptr;
  }
  static PyMethodDef definition{"reflect", nullptr, METH_FASTCALL | METH_KEYWORDS, nullptr};
  const char* const doc = PyUnicode_AsUTF8(args[1]);
  if (doc == nullptr) return nullptr;
  Py_XDECREF(front.Fallback);
  Py_INCREF(args[0]);
  front.Fallback = args[0];
  // Once: a function made before (a reload of the package) keeps its text.
  if (front.Doc.empty())
    front.Doc = std::string(
                    "reflect(*, index, thickness, wavelength, angles, pol='p', "
                    "errors='raise', threads=None, unit=None, program=False, incoherent=None, "
                    "gradient=False)\n--\n\n") +
                doc;
  definition.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ReflectFront));
  definition.ml_doc = front.Doc.c_str();
  PyObject* const name = PyUnicode_FromString("tmstack");
  if (name == nullptr) return nullptr;
  PyObject* const function = PyCFunction_NewEx(&definition, module, name);
  Py_DECREF(name);
  return function;
}

// A fast call's function through void (*)(), as CPython's own modules cast it.
PyMethodDef reflect_common{
    "reflect_common", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ReflectCommon)),
    METH_FASTCALL, "reflect's common call, or None (python/common_reflect.cpp)"};
PyMethodDef reflect_common_result{"reflect_common_result", ReflectCommonResult, METH_O,
                                  "the class of the common call's results"};
PyMethodDef reflect_front{
    "reflect_front", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(MakeReflectFront)),
    METH_FASTCALL,
    "reflect_front(fallback, doc): reflect, its common call in the core "
    "(python/common_reflect.cpp)"};

}  // namespace

void DefineCommonReflect(py::module_& m) {
  words = {PyUnicode_InternFromString("p"), PyUnicode_InternFromString("s"),
           PyUnicode_InternFromString("raise"), PyUnicode_InternFromString("nan")};
  if (!words.P || !words.S || !words.Raise || !words.Nan) throw py::error_already_set();
  const py::module_ numpy = py::module_::import("numpy");
  const py::object float64 = numpy.attr("float64");
  const py::object complex128 = numpy.attr("complex128");
  const py::object ndarray = numpy.attr("ndarray");
  types.Float64 = reinterpret_cast<PyTypeObject*>(float64.inc_ref().ptr());
  types.Complex128 = reinterpret_cast<PyTypeObject*>(complex128.inc_ref().ptr());
  types.NdArray = reinterpret_cast<PyTypeObject*>(ndarray.inc_ref().ptr());
  // The layouts above, and a value through them.
  const py::object half = float64(0.5);
  types.Usable = types.Float64->tp_basicsize == static_cast<Py_ssize_t>(sizeof(DoubleScalar)) &&
                 types.Complex128->tp_basicsize == static_cast<Py_ssize_t>(sizeof(ComplexScalar)) &&
                 reinterpret_cast<DoubleScalar*>(half.ptr())->Value == 0.5;
  if (types.Usable) {
    const py::object check = py::reinterpret_steal<py::object>(NewComplex128({0.25, -2.0}));
    const Py_complex value = PyComplex_AsCComplex(check.ptr());
    types.Usable = value.real == 0.25 && value.imag == -2.0;
  }
  if (types.Usable) {
    // numpy's array struct as NumberArray reads it, on arrays of known
    // values (another numpy's layout fails this, and the package's path
    // takes every call).
    const py::object complexes = numpy.attr("array")(
        py::make_tuple(std::complex<double>(0.5, -1.5), std::complex<double>(2, 3)), "complex128");
    const py::object reals = numpy.attr("arange")(3.0).attr("reshape")(1, 3);
    NumberArray a;
    NumberArray b;
    types.Usable = a.Take(complexes.ptr()) && a.Dimensions() == 1 && a.Count() == 2 &&
                   a.At(1).Re == 2 && a.At(1).Im == 3 && b.Take(reals.ptr()) &&
                   b.Dimensions() == 2 && b.Extent(1) == 3 && b.Count() == 3 && b.At(2).Re == 2 &&
                   b.At(2).Im == 0 && !b.TakeReals(reals.ptr());
  }
  const char* const names[] = {"index",   "thickness",  "wavelength", "angles",
                               "pol",     "errors",     "threads",    "unit",
                               "program", "incoherent", "gradient"};
  for (std::size_t j = 0; j < front.Names.size(); ++j) {
    front.Names[j] = PyUnicode_InternFromString(names[j]);
    if (front.Names[j] == nullptr) throw py::error_already_set();
  }
  front.Defaults = {nullptr, nullptr, nullptr,  nullptr, words.P, words.Raise,
                    Py_None, Py_None, Py_False, Py_None, Py_False};
  for (PyMethodDef* function : {&reflect_common, &reflect_common_result, &reflect_front})
    m.add_object(function->ml_name, py::reinterpret_steal<py::object>(PyCFunction_NewEx(
                                        function, nullptr, m.attr("__name__").ptr())));
}

}  // namespace tmstack::python
