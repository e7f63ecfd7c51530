// The file helpers of the package over the program's own parameter-file
// reader and results-number format: the same rules, the same errors, and
// the program's explanations and warnings on standard error as texts.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "python/bindings.hpp"
#include "run/diagnostics.hpp"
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

// The lines a Describe... function gives, collected: its sink is a plain
// function, so it appends to a list set for the call.
thread_local std::vector<std::string>* collected = nullptr;

void Collect(std::string_view line) { collected->emplace_back(line); }

template <class Describe>
std::vector<std::string> Lines(Describe describe) {
  std::vector<std::string> lines;
  struct Restore {
    std::vector<std::string>* outer;
    ~Restore() { collected = outer; }
  } restore{collected};
  collected = &lines;
  describe(Collect);
  return lines;
}

py::bytes WithoutPrefix(std::string_view line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
  return py::bytes(line.data(), line.size());
}

// Reads with read(params, notes) and gives (values, warnings, error): the
// values as a dict, or None when a fatal error stopped the reading; the
// warnings the program gives on standard error for the file; the error as
// (number, place, console line, explanation), or None. The explanation is
// None for the open errors, whose program text is about its working folder.
// The texts are bytes without the program's "tmstack: " prefixes.
template <class Read>
py::tuple Reading(std::string_view file_name, Read read) {
  StackParams params;
  ParamFileNotes notes;
  notes.FileName = file_name;
  py::list warnings;
  auto warn = [&](bool complete) {
    for (const auto& line : Lines([&](MessageSink sink) {
           DescribeReading(params, notes, complete, Detail::Full, sink);
         }))
      warnings.append(WithoutPrefix(line, "tmstack: warning: "));
  };
  try {
    read(params, notes);
  } catch (const RunTimeError& error) {
    // As the program: warnings when the values were read but the point
    // count failed, before the error's line.
    if (error.At == POINT_COUNT_PLACE || error.At == POINT_COUNT_ROUND_PLACE) warn(false);
    py::object explanation = py::none();
    if (error.At != OPEN_PARAMETER_FILE_PLACE) {
      const auto lines = Lines(
          [&](MessageSink sink) { DescribeError(error, params, notes, Surroundings{}, sink); });
      if (!lines.empty()) explanation = WithoutPrefix(lines.front(), "tmstack: ");
    }
    char line[ERROR_LINE_CAPACITY];
    const std::size_t n = FormatErrorLine(error, line);
    return py::make_tuple(
        py::none(), warnings,
        py::make_tuple(error.Number, PlaceText(error.At), std::string(line, n), explanation));
  }
  warn(true);
  return py::make_tuple(ParamsDict(params), warnings, py::none());
}

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = rest_.size() < capacity ? rest_.size() : capacity;
    if (n > 0) std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

py::tuple ParseParams(const py::bytes& data, const py::bytes& name) {
  const std::string_view bytes(data);
  return Reading(std::string_view(name), [&](StackParams& params, ParamFileNotes& notes) {
    MemorySource source(bytes);
    ParseStackParams(source, params, notes);
  });
}

py::tuple ReadParams(const py::bytes& path) {
  const std::string name = path;
  return Reading(name, [&](StackParams& params, ParamFileNotes& notes) {
    ReadStackParams(name.c_str(), params, notes);
  });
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
  m.def("parse_params", &ParseParams, py::arg("data"), py::arg("name"));
  m.def("read_params", &ReadParams, py::arg("path"));
  m.def("sweep_angles", &SweepAngles, py::arg("start"), py::arg("step"), py::arg("count"));
  m.def("format_results", &FormatResults, py::arg("angles"), py::arg("R"));
}

}  // namespace tmstack::python
