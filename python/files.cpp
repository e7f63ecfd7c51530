// The file helpers of the package over the program's own parameter-file
// reader and results-number format: the same rules, the same errors.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstring>
#include <string>
#include <string_view>

#include "python/bindings.hpp"
#include "run/param_file.hpp"
#include "run/results_number.hpp"
#include "run/sweep.hpp"
#include "runtime/checked_real.hpp"
#include "system/input_file.hpp"

namespace py = pybind11;

namespace tmstack::python {
namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = rest_.size() < capacity ? rest_.size() : capacity;
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    return file_.Read(buffer, capacity, READ_PARAMETER_FILE_PLACE);
  }

 private:
  InputFile& file_;
};

// The record as Python values. The name is the base name as written; the
// results-file name is what the reader made of it.
py::dict ParamsDict(const StackParams& params, std::string_view base_name) {
  py::list index;
  py::list thickness;
  for (int j = 1; j <= params.LayerCount; ++j) {
    index.append(std::complex<double>(params.Index[j].Re, params.Index[j].Im));
    if (j > 1 && j < params.LayerCount) thickness.append(params.Thickness[j]);
  }
  py::dict d;
  d["name"] = py::bytes(base_name.data(), base_name.size());
  const std::string_view results_name = params.BaseName.View();
  d["results_name"] = py::bytes(results_name.data(), results_name.size());
  d["wavelength"] = params.Wavelength;
  d["start"] = params.AngleStart;
  d["end"] = params.AngleEnd;
  d["step"] = params.AngleStep;
  d["count"] = params.PointCount;
  d["index"] = index;
  d["thickness"] = thickness;
  return d;
}

// Passes the bytes on and keeps line 1 as the reader takes it for the base
// name (the reader appends ".txt" to it in place, cut to the name's capacity,
// so the name as written is kept on the way).
class FirstLineSource final : public ByteSource {
 public:
  explicit FirstLineSource(ByteSource& source) : source_(source) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = source_.Read(buffer, capacity);
    for (std::size_t i = 0; i < n && !complete_; ++i) {
      const char ch = buffer[i];
      if (ch == '\r' || ch == '\n' || ch == '\x1A' || line_.size() == NAME_MAX_LENGTH)
        complete_ = true;
      else
        line_.push_back(ch);
    }
    return n;
  }
  const std::string& Line() const { return line_; }

 private:
  ByteSource& source_;
  std::string line_;
  bool complete_ = false;
};

py::dict ParseParams(const py::bytes& data) {
  MemorySource memory(data);
  FirstLineSource source(memory);
  StackParams params;
  ParseStackParams(source, params);
  return ParamsDict(params, source.Line());
}

py::dict ReadParams(const py::bytes& path) {
  const std::string name = path;
  InputFile file;
  file.Open(name.c_str(), OPEN_PARAMETER_FILE_PLACE);
  FileSource file_source(file);
  FirstLineSource source(file_source);
  StackParams params;
  ParseStackParams(source, params);
  return ParamsDict(params, source.Line());
}

// The sweep's angles, formed as the program forms them: i * step + start.
py::array_t<double> SweepAngles(double start, double step, std::int32_t count) {
  py::array_t<double> angles(count > 0 ? count : 0);
  double* out = angles.mutable_data();
  for (std::int32_t i = 0; i < count; ++i)
    out[i] = Add(Mul(static_cast<Real>(i), step, SWEEP_ANGLE_PLACE), start, SWEEP_ANGLE_PLACE);
  return angles;
}

py::bytes FormatResults(const py::array_t<double, py::array::c_style | py::array::forcecast>& angles,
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
