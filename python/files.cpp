// The file helpers of the package over the program's own parameter-file
// reader and results-number format: the same rules, the same errors, and
// the program's explanations and warnings on standard error as texts.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/oserror/open_flags.hpp>
#include <tmstack/oserror/os_error.hpp>
#include <tmstack/paramfile/param_file.hpp>
#include <tmstack/paramfile/sweep_angle.hpp>
#include <tmstack/results/results_line.hpp>
#include <tmstack/run/diagnostics.hpp>
#include "python/bindings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace py = pybind11;

namespace tmstack::python {
namespace {

// The record as Python values: the base name as written and the
// results-file name made of it; the interior layers' thicknesses only.
py::dict ParamsDict(const StackParams& params) {
  const Stack& stack = params.Stack;
  py::list index;
  py::list thickness;
  for (int j = 1; j <= stack.MediaCount; ++j) {
    index.append(std::complex<double>(stack.Index[j].Re, stack.Index[j].Im));
    if (j > 1 && j < stack.MediaCount) thickness.append(stack.Thickness[j]);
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

// The reading stopped at the library's limit with the file going on.
struct BeyondLimit {};

// Called with the interpreter lock released: takes it for the moment it
// needs to run Python's signal handlers, and raises what they raise
// (KeyboardInterrupt for Ctrl-C). The program's stop requests are its own
// handlers', which the library does not install.
void CheckSignals() {
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// The parameter file at a path, read as the program reads it but with the
// interpreter's signals honoured while it waits, and no further than limit
// bytes: a device without end (/dev/zero) or a line that never ends is
// refused there instead of read for ever.
class LimitedFile final : public ByteSource {
 public:
  LimitedFile(const char* path, std::size_t limit) : limit_(limit) { Open(path); }
  LimitedFile(const LimitedFile&) = delete;
  LimitedFile& operator=(const LimitedFile&) = delete;
  ~LimitedFile() { Close(); }

  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (read_ == limit_) {
      // At the limit: the file either ends here or goes on beyond it.
      char probe;
      if (ReadSome(&probe, 1) == 0) return 0;
      throw BeyondLimit{};
    }
    if (read_ > 0) CheckSignals();  // between chunks
    const std::size_t n = ReadSome(buffer, capacity < limit_ - read_ ? capacity : limit_ - read_);
    read_ += n;
    return n;
  }

 private:
#ifdef _WIN32
  // Without FIFOs to wait for: a plain open, and reads that return.
  void Open(const char* path) {
    ResetSystemError();
    fd_ = ::_open(path, _O_RDONLY | OPEN_BINARY);
    if (fd_ < 0) Fail(FailedOpenError(FileAction::OpenForReading), OPEN_PARAMETER_FILE_PLACE);
    struct _stat64 info {};
    if (::_fstat64(fd_, &info) == 0 && (info.st_mode & _S_IFDIR) != 0) {
      Close();
      Fail(ERROR_ACCESS_DENIED, OPEN_PARAMETER_FILE_PLACE);
    }
  }
  std::size_t ReadSome(char* buffer, std::size_t capacity) {
    for (;;) {
      const int n =
          ::_read(fd_, buffer, static_cast<unsigned>(capacity < 65536 ? capacity : 65536));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) Fail(ERROR_DISK_READ, READ_PARAMETER_FILE_PLACE);
      CheckSignals();
    }
  }
  void Close() noexcept {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
#else
  // Opened without waiting: a blocking open of a FIFO waits for a writer in
  // the system, where no signal handler of Python's ends the wait. The wait
  // is the poll before each read instead.
  void Open(const char* path) {
    for (;;) {
      ResetSystemError();
      fd_ = ::open(path, O_RDONLY | O_NONBLOCK | OPEN_BINARY | OPEN_CLOSE_ON_EXEC);
      if (fd_ >= 0) break;
      if (errno != EINTR)
        Fail(FailedOpenError(FileAction::OpenForReading), OPEN_PARAMETER_FILE_PLACE);
      CheckSignals();
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    // A folder opens for reading; it is still not a file.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
      Close();
      Fail(ERROR_ACCESS_DENIED, OPEN_PARAMETER_FILE_PLACE);
    }
  }

  // Waits in poll, with the signals checked at each of its timeouts: a
  // signal may reach another thread and leave this one's wait running.
  std::size_t ReadSome(char* buffer, std::size_t capacity) {
    constexpr int CHECK_EVERY_MS = 50;
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      const int events = ::poll(&ready, 1, CHECK_EVERY_MS);
      if (events == 0 || (events < 0 && errno == EINTR)) {
        CheckSignals();
        continue;
      }
      if (events < 0) Fail(ERROR_DISK_READ, READ_PARAMETER_FILE_PLACE);
      // Ready, at its end (POLLHUP) or failing: read says which.
      const auto n = ::read(fd_, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR && errno != EAGAIN) Fail(ERROR_DISK_READ, READ_PARAMETER_FILE_PLACE);
      CheckSignals();
    }
  }

  void Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
#endif
  std::size_t limit_;
  std::size_t read_ = 0;
};

// What a reading gives, gathered without the interpreter lock: the values,
// the warnings for the file, and its fatal error with its explanation.
struct Outcome {
  StackParams Params;
  std::vector<std::string> Warnings;
  std::optional<RunTimeError> Error;
  std::string Explanation;  // empty: none
  bool BeyondLimit = false;
};

std::string WithoutPrefix(std::string_view line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
  return std::string(line);
}

// Reads with read(params, notes), the interpreter lock released; the texts
// are without the program's "tmstack: " prefixes. The explanation is left
// out for the open errors, whose program text is about its working folder.
template <class Read>
void Gather(Outcome& outcome, std::string_view file_name, Read read) {
  StackParams& params = outcome.Params;
  ParamFileNotes notes;
  notes.FileName = file_name;
  auto warn = [&](bool complete) {
    for (const auto& line : Lines([&](MessageSink sink) {
           DescribeReading(params, notes, complete, Detail::Full, sink);
         }))
      outcome.Warnings.push_back(WithoutPrefix(line, "tmstack: warning: "));
  };
  try {
    read(params, notes);
  } catch (const RunTimeError& error) {
    // As the program: warnings when the values were read but the point
    // count failed, before the error's line.
    if (error.At == POINT_COUNT_PLACE || error.At == POINT_COUNT_ROUND_PLACE) warn(false);
    outcome.Error = error;
    if (error.At != OPEN_PARAMETER_FILE_PLACE) {
      const auto lines = Lines(
          [&](MessageSink sink) { DescribeError(error, params, notes, Surroundings{}, sink); });
      if (!lines.empty()) outcome.Explanation = WithoutPrefix(lines.front(), "tmstack: ");
    }
    return;
  } catch (const BeyondLimit&) {
    outcome.BeyondLimit = true;
    return;
  }
  warn(true);
}

py::bytes Bytes(const std::string& text) { return py::bytes(text.data(), text.size()); }

// Reads with read(params, notes) and gives (values, warnings, error,
// beyond_limit): the values as a dict, or None when the reading stopped; the
// warnings the program gives on standard error for the file; the error as
// (number, place, console line, explanation or None), or None; whether the
// reading stopped at the limit. The texts are bytes.
template <class Read>
py::tuple Reading(std::string_view file_name, Read read) {
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    Gather(outcome, file_name, read);
  }
  py::list warnings;
  for (const auto& line : outcome.Warnings) warnings.append(Bytes(line));
  if (outcome.BeyondLimit) return py::make_tuple(py::none(), warnings, py::none(), true);
  if (outcome.Error) {
    const RunTimeError& error = *outcome.Error;
    char line[ERROR_LINE_CAPACITY];
    const std::size_t n = FormatErrorLine(error, line);
    py::object explanation = py::none();
    if (!outcome.Explanation.empty()) explanation = Bytes(outcome.Explanation);
    return py::make_tuple(
        py::none(), warnings,
        py::make_tuple(error.Number, PlaceText(error.At), std::string(line, n), explanation),
        false);
  }
  return py::make_tuple(ParamsDict(outcome.Params), warnings, py::none(), false);
}

// data stays alive and unchanged (bytes) while the lock is released.
py::tuple ParseParams(const py::bytes& data, const py::bytes& name) {
  const std::string_view bytes(data);
  return Reading(std::string_view(name), [&](StackParams& params, ParamFileNotes& notes) {
    ParseStackParams(bytes, params, notes);
  });
}

py::tuple ReadParams(const py::bytes& path, std::size_t limit) {
  const std::string name = path;
  return Reading(name, [&](StackParams& params, ParamFileNotes& notes) {
    LimitedFile source(name.c_str(), limit);
    ParseStackParams(source, params, notes);
  });
}

// The sweep's angles, formed as the program forms them: i * step + start.
py::array_t<double> SweepAngles(double start, double step, std::int32_t count) {
  py::array_t<double> angles(count > 0 ? count : 0);
  double* out = angles.mutable_data();
  for (std::int32_t i = 0; i < count; ++i) out[i] = SweepAngle(start, step, i);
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
  char line[RESULTS_LINE_CAPACITY];
  for (std::size_t i = 0; i < count; ++i) text.append(line, FormatResultsLine(a[i], r[i], line));
  return py::bytes(text);
}

}  // namespace

void DefineFiles(py::module_& m) {
  m.def("parse_params", &ParseParams, py::arg("data"), py::arg("name"));
  m.def("read_params", &ReadParams, py::arg("path"), py::arg("limit"));
  m.def("sweep_angles", &SweepAngles, py::arg("start"), py::arg("step"), py::arg("count"));
  m.def("format_results", &FormatResults, py::arg("angles"), py::arg("R"));
}

}  // namespace tmstack::python
