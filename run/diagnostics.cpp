#include <tmstack/run/diagnostics.hpp>

#include <charconv>
#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>

#include <tmstack/paramfile/number_syntax.hpp>
#include <tmstack/run/message.hpp>

namespace tmstack {
namespace {

constexpr std::string_view PREFIX = "tmstack: ";
constexpr std::string_view WARNING = "tmstack: warning: ";

Message& FileName(Message& m, const ParamFileNotes& notes) { return m.Visible(notes.FileName); }

// "a.txt, line 3: "
Message& AtLine(Message& m, const ParamFileNotes& notes, int line) {
  return FileName(m, notes) << ", line " << line << ": ";
}

// The token as written in quotes, or "missing" when the file ended before it.
Message& Quoted(Message& m, const TokenNote& note) {
  if (note.Line == 0) return m << "missing";
  m << "\"";
  m.Visible(note.View());
  return m << (note.Cut ? "...\"" : "\"");
}

// The name of value number `value` in file order (param_notes.hpp).
Message& ValueName(Message& m, int value, int layer_count) {
  switch (value) {
    case 0:
      return m << "the base name";
    case ParamFileNotes::LAYER_COUNT:
      return m << "the number of media";
    case ParamFileNotes::WAVELENGTH:
      return m << "the wavelength";
    case ParamFileNotes::ANGLE_START:
      return m << "the first angle";
    case ParamFileNotes::ANGLE_END:
      return m << "the end angle";
    case ParamFileNotes::ANGLE_STEP:
      return m << "the angle step";
    default:
      break;
  }
  int next = ParamFileNotes::HEADER_VALUES;
  for (int j = 1; j <= layer_count; ++j) {
    const bool layer = j > 1 && j < layer_count;
    if (value == next) return m << "n of medium " << j;
    if (value == next + 1) return m << "k of medium " << j;
    if (layer && value == next + 2) return m << "the thickness of medium " << j;
    next += layer ? 3 : 2;
  }
  return m << "value " << value + 1;
}

int ValueCount(int layer_count) {
  return ParamFileNotes::HEADER_VALUES + 2 * layer_count + (layer_count > 2 ? layer_count - 2 : 0);
}

bool IsReal(std::string_view text) { return ParseReal(text).has_value(); }

// A spelling of a token, changed for a hint, in place.
class Spelling {
 public:
  explicit Spelling(std::string_view text) { Append(text); }
  Spelling& Append(std::string_view text) {
    for (char ch : text)
      if (length_ < sizeof text_) text_[length_++] = ch;
    return *this;
  }
  std::string_view View() const { return {text_, length_}; }

 private:
  char text_[2 * TokenNote::KEPT];
  std::size_t length_ = 0;
};

bool IsLetter(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// What to write instead of a token that is not a real number.
void RealHint(Message& m, std::string_view t) {
  constexpr std::string_view GENERAL =
      "write digits, optionally a point and more digits and an exponent: 0.5, -2e-3, 5E-2";
  if (t.find(',') != std::string_view::npos) {
    Spelling fixed("");
    for (char ch : t) fixed.Append(ch == ',' ? "." : std::string_view(&ch, 1));
    if (IsReal(fixed.View())) {
      m << "write a decimal point: ";
      m.Visible(fixed.View());
      return;
    }
  }
  // A minus sign or dash from a word processor (U+2212, U+2013, U+2014).
  for (std::string_view dash : {"\xE2\x88\x92", "\xE2\x80\x93", "\xE2\x80\x94"}) {
    if (t.substr(0, dash.size()) == dash) {
      Spelling fixed("-");
      fixed.Append(t.substr(dash.size()));
      m << "write the minus sign as the keyboard's \"-\"";
      if (IsReal(fixed.View())) m << ": " << fixed.View();
      return;
    }
  }
  const std::size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (t.size() > sign && t[sign] == '.') {
    Spelling fixed(t.substr(0, sign));
    fixed.Append("0").Append(t.substr(sign));
    if (IsReal(fixed.View())) {
      m << "write a digit before the point: ";
      m.Visible(fixed.View());
      return;
    }
  }
  const std::size_t point = t.find('.');
  if (point != std::string_view::npos && (point + 1 == t.size() || !IsDigit(t[point + 1]))) {
    Spelling fixed(t.substr(0, point + 1));
    fixed.Append("0").Append(t.substr(point + 1));
    if (IsReal(fixed.View())) {
      m << "write a digit after the point: ";
      m.Visible(fixed.View());
      return;
    }
  }
  if (t.size() > 1 + sign && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X')) {
    m << "a real is written in decimal digits";
    return;
  }
  const std::size_t e = t.find_first_of("eE");
  if (e != std::string_view::npos && e > 0 && IsReal(t.substr(0, e))) {
    std::size_t d = e + 1;
    if (d < t.size() && (t[d] == '+' || t[d] == '-')) ++d;
    const std::size_t first_digit = d;
    while (d < t.size() && IsDigit(t[d])) ++d;
    if (d == t.size() && d > first_digit) {
      m << "the exponent must lie within -63 ... 63";
      return;
    }
  }
  // The longest start that is a number: a unit written without a blank.
  std::size_t k = t.size();
  while (k > 0 && !IsReal(t.substr(0, k))) --k;
  if (k > 0 && k < t.size()) {
    const std::string_view rest = t.substr(k);
    std::size_t d = 1;
    if (d < rest.size() && (rest[d] == '+' || rest[d] == '-')) ++d;
    const bool exponent = rest[0] == 'e' || rest[0] == 'E';
    if (exponent && d == rest.size()) {
      m << "write the exponent's digits after the E, or leave the E out";
      return;
    }
    if (IsLetter(rest[0])) {
      m << "put a blank between the number and its unit: ";
      m.Visible(t.substr(0, k)) << " ";
      m.Visible(rest);
      return;
    }
  }
  if (k == t.size()) {
    m << "its value is beyond the range of a double (about 1.8E308)";
    return;
  }
  m << GENERAL;
}

// What to write instead of a token that is not the integer N.
void IntegerHint(Message& m, std::string_view t) {
  const std::size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (t.size() > 2 + sign && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X')) {
    m << "write a hexadecimal number after a $: " << t.substr(0, sign) << "$";
    m.Visible(t.substr(sign + 2));
    return;
  }
  if (const auto value = ParseReal(t);
      value && *value == std::trunc(*value) && std::fabs(*value) < 2147483648.0) {
    m << "write the number of media as a whole number: " << static_cast<long long>(*value);
    return;
  }
  std::size_t digits = sign;
  while (digits < t.size() && IsDigit(t[digits])) ++digits;
  if (digits == t.size() && digits > sign) {
    m << "that is beyond 2147483647; give 1 to 10 media";
    return;
  }
  m << "write the number of media as a whole number from 1 to 10";
}

// "the angle step "0" (line 6)" or "the angle step (missing)"
Message& NamedValue(Message& m, const ParamFileNotes& notes, int value) {
  const TokenNote& note = notes.Values[value];
  ValueName(m, value, 0);
  if (note.Line == 0) return m << " (missing)";
  m << " ";
  Quoted(m, note);
  return m << " (line " << note.Line << ")";
}

// "a.txt, line 6: " for a header value that was read, else "a.txt: ".
Message& AtValue(Message& m, const ParamFileNotes& notes, int value) {
  const int line = notes.Values[value].Line;
  if (line > 0) return AtLine(m, notes, line);
  return FileName(m, notes) << ": ";
}

// "..., the file ends after line 5" for a header value the file ended before.
Message& MissingValue(Message& m, const ParamFileNotes& notes, int value) {
  ValueName(m, value, 0);
  return m << " is missing (the file ends after line " << notes.LastLine << ") and reads as 0";
}

Message& ResultsName(Message& m, const StackParams& params) {
  m << "the results file \"";
  m.Visible(params.ResultsName.View());
  return m << "\"";
}

void OpenErrorText(Message& m, int number) {
  switch (number) {
    case ERROR_PATH_NOT_FOUND:
      m << "path not found";
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      m << "too many open files";
      break;
    case ERROR_ACCESS_DENIED:
      m << "access denied (no permission, or it is a folder)";
      break;
    default:
      m << "the operating system's error " << number;
      break;
  }
}

// "a.txt is saved as UTF-16 ..."
Message& Utf16Text(Message& m, const ParamFileNotes& notes) {
  return FileName(m, notes)
         << " is saved as UTF-16 (\"Unicode\"), which tmstack reads as bytes, a 0 between "
            "the characters; save it as ANSI or UTF-8 (in Notepad: File, Save as, Encoding)";
}

// Short names for the map of values: N, wavelength, ..., n1, k1, d2.
Message& ShortValueName(Message& m, int value, int layer_count) {
  constexpr const char* HEADER[] = {"name", "N", "wavelength", "first angle", "end angle", "step"};
  if (value < ParamFileNotes::HEADER_VALUES) return m << HEADER[value];
  int next = ParamFileNotes::HEADER_VALUES;
  for (int j = 1; j <= layer_count; ++j) {
    const bool layer = j > 1 && j < layer_count;
    if (value == next) return m << "n" << j;
    if (value == next + 1) return m << "k" << j;
    if (layer && value == next + 2) return m << "d" << j;
    next += layer ? 3 : 2;
  }
  return m << "value " << value + 1;
}

// " line 2 N = 3, line 3 wavelength = 0.63, ..., k3 missing": which line
// gave which value, up to the first missing one.
void ValueMap(Message& m, const ParamFileNotes& notes, int layer_count, int missing_from) {
  const int total = ValueCount(layer_count);
  for (int value = ParamFileNotes::LAYER_COUNT; value < total && value < missing_from; ++value) {
    const TokenNote& note = notes.Values[value];
    m << (value == ParamFileNotes::LAYER_COUNT ? " line " : ", line ") << note.Line << " ";
    ShortValueName(m, value, layer_count) << " = ";
    m.Visible(note.View()) << (note.Cut ? "..." : "");
  }
  if (missing_from < total) ShortValueName(m << ", ", missing_from, layer_count) << " missing";
}

// The interior layer whose phase has the largest imaginary part over the
// sweep (sampled): the one whose field grows or dies away across it beyond
// what a double holds, and so the first to overflow. Layer 0: none does.
struct OpaqueLayer {
  int Layer = 0;
  double Phase = 0;  // the largest imaginary part of its phase
};

OpaqueLayer MostOpaqueLayer(const StackParams& params) {
  const Stack& stack = params.Stack;
  OpaqueLayer best;
  if (!(stack.Wavelength != 0) || params.PointCount <= 0) return best;
  constexpr int SAMPLES = 16;
  for (int sample = 0; sample <= SAMPLES; ++sample) {
    const double i = std::floor((params.PointCount - 1) * (sample / double(SAMPLES)));
    const double angle = (i * params.AngleStep + params.AngleStart) * (PI_VALUE / 180);
    const double s = stack.Index[1].Re * std::sin(angle);
    for (int j = 2; j < stack.MediaCount; ++j) {
      const std::complex<double> n(stack.Index[j].Re, stack.Index[j].Im);
      const double phase = std::fabs(2 * PI_VALUE * stack.Thickness[j] / stack.Wavelength *
                                     std::sqrt(n * n - s * s).imag());
      if (std::isfinite(phase) && phase > best.Phase) best = {j, phase};
    }
  }
  return best;
}

// "12.5", or "1.2e+07" for large magnitudes.
Message& Decimal(Message& m, double x) {
  char digits[32];
  const auto format = std::fabs(x) < 1e6 ? std::chars_format::fixed : std::chars_format::scientific;
  auto* const end = std::to_chars(digits, digits + sizeof digits, x, format, 1).ptr;
  return m << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// Line and text of value number `value` when it was read: ` "50" (line 11)`.
Message& ValueAsWritten(Message& m, const ParamFileNotes& notes, int value) {
  if (value < 0 || value >= ParamFileNotes::MAX_VALUES) return m;
  const TokenNote& note = notes.Values[value];
  m << " ";
  Quoted(m, note);
  if (note.Line > 0) m << " (line " << note.Line << ")";
  return m;
}

// The number of value d_j in file order.
int ThicknessValue(int j) { return ParamFileNotes::HEADER_VALUES + 2 + 3 * (j - 2) + 2; }

// An overflow caused by layer j's phase, whose imaginary part beyond about
// limit overflows: "medium 2 is 79.4 wavelengths thick, its thickness "50"
// (line 11) over the wavelength "0.63" (line 3), and absorbs too strongly
// ...; what to change".
void DescribeOpaqueLayer(Message& m, const StackParams& params, const ParamFileNotes& notes, int j,
                         double limit) {
  const Stack& stack = params.Stack;
  const double wavelengths = stack.Thickness[j] / stack.Wavelength;
  if (!(std::fabs(wavelengths) >= 1)) {
    // Thin, so its index is what is extreme.
    m << "medium " << j << ", " << (wavelengths < 0 ? "of negative thickness" : "thin") << ", has "
      << "the index n";
    ValueAsWritten(m, notes, ThicknessValue(j) - 2) << ", k";
    ValueAsWritten(m, notes, ThicknessValue(j) - 1);
    FileName(m << "; check ", notes) << " for extreme indices";
    return;
  }
  Decimal(m << "medium " << j << " is ", wavelengths) << " wavelengths thick, its thickness";
  ValueAsWritten(m, notes, ThicknessValue(j)) << " over the wavelength";
  ValueAsWritten(m, notes, ParamFileNotes::WAVELENGTH);
  if (stack.Index[j].Im != 0) {
    Decimal(m << ", and absorbs too strongly to compute (imaginary phase beyond about ", limit)
        << "); are the thickness and the wavelength in the same unit? If they are, use a "
           "thinner layer, or leave it out: it lets no light through";
    return;
  }
  // Lossless: beyond total reflection the field dies away across the layer,
  // the faster the larger the angle; from sin(theta) = s on it is too much.
  const double n = stack.Index[j].Re;
  const double q = limit * stack.Wavelength / (2 * PI_VALUE * stack.Thickness[j]);
  const double s = std::sqrt(n * n + q * q) / stack.Index[1].Re;
  Decimal(m << ", and beyond total reflection the field dies away across it too strongly to "
               "compute (imaginary phase beyond about ",
          limit)
      << "); use a thinner layer";
  if (std::isfinite(s) && s > 0 && s < 1)
    Decimal(m << ", or end the sweep below about ", std::asin(s) * 180 / PI_VALUE) << " degrees";
  m << "; such a layer lets no light through";
}

// The line of a fatal error is made by the describer of its place
// (ERROR_TEXTS below), from what the run got as far as.
struct ErrorContext {
  const RunTimeError& Error;
  const StackParams& Params;
  const ParamFileNotes& Notes;
  const Surroundings& Around;
  std::string_view What;  // the failing operation, for the places that name one
};

void OpenFailed(Message& m, const ErrorContext& c) {
  if (c.Error.Number == ERROR_FILE_NOT_FOUND) {
    m << PREFIX << "no " << PARAMETER_FILE_NAME << " in the working directory ";
    m.Visible(c.Around.Directory);
    if (c.Around.DoubledExtension) {
      m << ", but " << PARAMETER_FILE_NAME << ".txt is there (Windows hides extensions, so "
        << "a file saved as \"" << PARAMETER_FILE_NAME << "\" can become " << PARAMETER_FILE_NAME
        << ".txt); rename it to " << PARAMETER_FILE_NAME;
      return;
    }
    m << "; run tmstack in the folder that holds " << PARAMETER_FILE_NAME;
    return;
  }
  FileName(m << PREFIX, c.Notes) << " cannot be opened: ";
  OpenErrorText(m, c.Error.Number);
  m << "; check the file";
}

void ReadFailed(Message& m, const ErrorContext& c) {
  FileName(m << PREFIX << "reading ", c.Notes) << " failed; check the disk";
}

void NotAnInteger(Message& m, const ErrorContext& c) {
  const TokenNote& token = c.Notes.Last;
  Quoted(AtLine(m << PREFIX, c.Notes, token.Line), token) << " is not an integer; ";
  if (token.Cut) {
    m << "write the number of media as a whole number from 1 to 10";
  } else {
    IntegerHint(m, token.View());
  }
}

void NotAReal(Message& m, const ErrorContext& c) {
  const TokenNote& token = c.Notes.Last;
  Quoted(AtLine(m << PREFIX, c.Notes, token.Line), token) << " is not a number; ";
  if (token.Cut) {
    m << "write digits, optionally a point and more digits and an exponent: 0.5, -2e-3";
  } else {
    RealHint(m, token.View());
  }
}

void MediaCountOutOfRange(Message& m, const ErrorContext& c) {
  const TokenNote& count = c.Notes.Values[ParamFileNotes::LAYER_COUNT];
  if (count.Line == 0) {
    MissingValue(AtValue(m << PREFIX, c.Notes, ParamFileNotes::LAYER_COUNT), c.Notes,
                 ParamFileNotes::LAYER_COUNT)
        << "; give 1 to 10 media";
    return;
  }
  AtLine(m << PREFIX, c.Notes, count.Line) << "the number of media ";
  Quoted(m, count);
  Message held;
  held << c.Params.Stack.MediaCount;
  if (count.View() != held.View()) m << " (" << c.Params.Stack.MediaCount << ")";
  m << " is outside 1 ... 10; give at least 1 and at most 10 media";
}

void PointCountFailed(Message& m, const ErrorContext& c) {
  const ParamFileNotes& notes = c.Notes;
  if (c.Error.At == POINT_COUNT_PLACE && c.Error.Number == ERROR_DIVISION_BY_ZERO) {
    const TokenNote& step = notes.Values[ParamFileNotes::ANGLE_STEP];
    if (step.Line == 0) {
      MissingValue(FileName(m << PREFIX, notes) << ": ", notes, ParamFileNotes::ANGLE_STEP)
          << "; give a non-zero step";
      return;
    }
    AtLine(m << PREFIX, notes, step.Line) << "the angle step ";
    Quoted(m, step) << " is 0; give a non-zero step";
    return;
  }
  AtValue(m << PREFIX, notes, ParamFileNotes::ANGLE_STEP) << c.What << " with ";
  NamedValue(m, notes, ParamFileNotes::ANGLE_START) << ", ";
  NamedValue(m, notes, ParamFileNotes::ANGLE_END) << ", ";
  NamedValue(m, notes, ParamFileNotes::ANGLE_STEP) << "; use a larger step";
}

void ConsoleFailed(Message& m, const ErrorContext& /*c*/) {
  m << PREFIX << "writing to the console failed (full disk, closed pipe); "
    << "check where the output goes";
}

void CreateFailed(Message& m, const ErrorContext& c) {
  const int number = c.Error.Number;
  m << PREFIX;
  if (number == ERROR_PATH_NOT_FOUND || number == ERROR_ACCESS_DENIED) AtLine(m, c.Notes, 1);
  ResultsName(m, c.Params) << " cannot be created: ";
  switch (number) {
    case ERROR_PATH_NOT_FOUND:
      m << "its folder does not exist, or the name cannot be a file name; fix line 1";
      break;
    case ERROR_ACCESS_DENIED:
      m << "it is a folder, read-only or not permitted, or it would replace " << PARAMETER_FILE_NAME
        << " itself; choose another base name";
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      m << "too many open files; close files";
      break;
    default:
      m << "the operating system's error " << number;
      break;
  }
}

void WriteFailed(Message& m, const ErrorContext& c) {
  ResultsName(m << PREFIX << c.What << " ", c.Params) << " failed (disk full); free disk space";
}

void OutOfMemory(Message& m, const ErrorContext& /*c*/) {
  m << PREFIX << "too little memory for the sweep (a limit on the program's memory, such as "
    << "ulimit -v sets); allow it more memory";
}

void SweepAngleOverflows(Message& m, const ErrorContext& c) {
  AtValue(m << PREFIX, c.Notes, ParamFileNotes::ANGLE_STEP)
      << "an angle of the sweep overflows with ";
  NamedValue(m, c.Notes, ParamFileNotes::ANGLE_START) << ", ";
  NamedValue(m, c.Notes, ParamFileNotes::ANGLE_STEP) << "; check the angles";
}

void IncidenceOverflows(Message& m, const ErrorContext& c) {
  const ParamFileNotes& notes = c.Notes;
  AtValue(m << PREFIX, notes, ParamFileNotes::ANGLE_START)
      << "the angle or the incident index is too large: ";
  NamedValue(m, notes, ParamFileNotes::ANGLE_START) << ", ";
  NamedValue(m, notes, ParamFileNotes::ANGLE_STEP) << ", n of medium 1";
  ValueAsWritten(m, notes, ParamFileNotes::FIRST_INDEX) << "; check them";
}

void PhaseFactorFailed(Message& m, const ErrorContext& c) {
  const TokenNote& wavelength = c.Notes.Values[ParamFileNotes::WAVELENGTH];
  AtValue(m << PREFIX, c.Notes, ParamFileNotes::WAVELENGTH);
  if (c.Error.Number != ERROR_DIVISION_BY_ZERO) {
    m << "a thickness / the wavelength ";
    Quoted(m, wavelength) << " overflows; check the units of the thicknesses and the wavelength";
  } else if (wavelength.Line == 0) {
    MissingValue(m, c.Notes, ParamFileNotes::WAVELENGTH) << "; give the wavelength";
  } else {
    m << "the wavelength ";
    Quoted(m, wavelength) << " is 0, and the stack has layers; give the wavelength";
  }
}

void StackMediaCountOutOfRange(Message& m, const ErrorContext& /*c*/) {
  m << PREFIX << "the number of media is outside 1 ... 10; give at least 1 and at most 10 media";
}

void TransmittanceOverflows(Message& m, const ErrorContext& c) {
  FileName(m << PREFIX << "a transmittance overflows; check ", c.Notes) << " for extreme indices";
}

// A cosh or sinh overflows beyond an imaginary phase of 709.8; the products
// of the matrices, whose parts must stay below about 1.3E154, beyond about
// half that.
constexpr double COSH_LIMIT = 709.8;
constexpr double PRODUCT_LIMIT = 354.9;

void ComplexOverflows(Message& m, const ErrorContext& c) {
  m << PREFIX << c.What << " overflows (parts beyond about 1.3E154): ";
  if (const OpaqueLayer opaque = MostOpaqueLayer(c.Params);
      opaque.Layer > 0 && opaque.Phase > PRODUCT_LIMIT * 0.9) {
    DescribeOpaqueLayer(m, c.Params, c.Notes, opaque.Layer, PRODUCT_LIMIT);
    return;
  }
  FileName(m << "check ", c.Notes) << " for extreme indices";
}

void PhaseOverflows(Message& m, const ErrorContext& c) {
  m << PREFIX << c.What << " overflows: ";
  if (const OpaqueLayer opaque = MostOpaqueLayer(c.Params); opaque.Layer > 0) {
    DescribeOpaqueLayer(m, c.Params, c.Notes, opaque.Layer, COSH_LIMIT);
    return;
  }
  m << "a strongly absorbing layer many wavelengths thick (imaginary phase beyond about "
       "709.8); use a thinner layer, or leave it out: it lets no light through";
}

struct ErrorText {
  using Describer = void (*)(Message& m, const ErrorContext& c);
  constexpr ErrorText(Place at, Describer describe, std::string_view what = {},
                      bool from_values = false)
      : Describe(describe), What(what), At(at), FromValues(from_values) {}

  Describer Describe;
  std::string_view What;  // the failing operation, for the describers that name it
  Place At;
  bool FromValues;  // caused by the file's values: a UTF-16 file says so instead
};

// Every place an error can name (runtime/places.hpp, README's table of
// errors), and what its line says.
constexpr ErrorText ERROR_TEXTS[] = {
    {OPEN_PARAMETER_FILE_PLACE, OpenFailed},
    {READ_PARAMETER_FILE_PLACE, ReadFailed},
    {READ_INTEGER_PLACE, NotAnInteger, {}, true},
    {LAYER_COUNT_RANGE_PLACE, MediaCountOutOfRange, {}, true},
    {READ_REAL_PLACE, NotAReal, {}, true},
    {POINT_COUNT_PLACE, PointCountFailed, "(end - first) / step overflows", true},
    {POINT_COUNT_ROUND_PLACE, PointCountFailed,
     "the point count (end - first) / step does not fit 32 bits", true},
    {ANNOUNCE_PLACE, ConsoleFailed},
    {CALCULATING_PLACE, ConsoleFailed},
    {CREATE_RESULTS_PLACE, CreateFailed},
    {SWEEP_ANGLE_PLACE, SweepAngleOverflows, {}, true},
    {WRITE_RESULTS_PLACE, WriteFailed, "writing"},
    {CLOSE_RESULTS_PLACE, WriteFailed, "closing"},
    {DONE_PLACE, ConsoleFailed},
    {SWEEP_MEMORY_PLACE, OutOfMemory},
    {INCIDENCE_ANGLE_PLACE, IncidenceOverflows, {}, true},
    {PHASE_FACTOR_PLACE, PhaseFactorFailed, {}, true},
    {STACK_LAYER_COUNT_PLACE, StackMediaCountOutOfRange, {}, true},
    {TRANSMITTANCE_PLACE, TransmittanceOverflows, {}, true},
    {COMPLEX_ADD_PLACE, ComplexOverflows, "a complex addition", true},
    {COMPLEX_SUB_PLACE, ComplexOverflows, "a complex subtraction", true},
    {COMPLEX_MUL_PLACE, ComplexOverflows, "a complex multiplication", true},
    {COMPLEX_DIV_PLACE, ComplexOverflows, "a complex division", true},
    {COMPLEX_ABS2_PLACE, ComplexOverflows, "a squared modulus", true},
    {COMPLEX_SQRT_PLACE, ComplexOverflows, "a complex square root", true},
    {REAL_COSH_PLACE, PhaseOverflows, "cosh", true},
    {REAL_SINH_PLACE, PhaseOverflows, "sinh", true},
    {COMPLEX_SIN_PLACE, PhaseOverflows, "a complex sine", true},
    {COMPLEX_COS_PLACE, PhaseOverflows, "a complex cosine", true},
    {ZERO_DIVISOR_LINE_PLACE, ConsoleFailed},
};

const ErrorText* ErrorTextAt(Place at) {
  for (const ErrorText& text : ERROR_TEXTS)
    if (text.At == at) return &text;
  return nullptr;
}

}  // namespace

void DescribeArguments(int argument_count, std::string_view directory, MessageSink sink) {
  if (argument_count <= 0) return;
  Message m;
  m << WARNING
    << (argument_count == 1 ? "the command-line argument is" : "the command-line arguments are")
    << " ignored: tmstack takes no options; it reads " << PARAMETER_FILE_NAME
    << " in the working directory ";
  m.Visible(directory) << " and writes its results there";
  sink(m.View());
}

void DescribeReading(const StackParams& params, const ParamFileNotes& notes, bool complete,
                     Detail detail, MessageSink sink) {
  if (notes.Utf16) {
    // Every other byte is 0: whatever else could be said would mislead.
    if (complete) {
      Message m;
      Utf16Text(m << WARNING, notes);
      sink(m.View());
    }
    return;
  }
  const std::string_view name = params.BaseName.View();
  auto name_line = [&](std::string_view what) {
    Message m;
    AtLine(m << WARNING, notes, 1) << "the base name \"";
    m.Visible(name) << "\" " << what;
    if (complete) {
      m << "; the results go to \"";
      m.Visible(params.ResultsName.View()) << "\"";
    }
    sink(m.View());
  };
  if (notes.NameHasByteOrderMark) {
    Message what;
    FileName(what << "starts with a byte-order mark (invisible; save ", notes) << " without it)";
    name_line(what.View());
  }
  if (notes.NameHasTrailingBlank) name_line("ends in blanks, which are part of the name");
  if (notes.NameHasControlCharacter) name_line("holds control characters");
  if (notes.NameEndsInTxt) name_line("already ends in .txt");

  if (notes.SecondNumberLines > 0) {
    Message m;
    AtLine(m << WARNING, notes, notes.SecondNumber.Line) << "the number ";
    Quoted(m, notes.SecondNumber) << " after ";
    ValueName(m, notes.SecondNumberValue, params.Stack.MediaCount) << " ";
    Quoted(m, notes.Values[notes.SecondNumberValue])
        << " is ignored: only a line's first value is read";
    if (notes.SecondNumberLines > 1) {
      m << " (" << notes.SecondNumberLines - 1 << " more line"
        << (notes.SecondNumberLines > 2 ? "s hold" : " holds") << " a second number)";
    }
    m << "; write one value a line";
    sink(m.View());
  }

  if (notes.MissingFrom >= 0) {
    const int total = ValueCount(params.Stack.MediaCount);
    const int missing = total - notes.MissingFrom;
    Message m;
    FileName(m << WARNING, notes) << " ends after line " << notes.LastLine << ": ";
    if (missing == 1) {
      ValueName(m, notes.MissingFrom, params.Stack.MediaCount) << " is missing and reads as 0";
    } else {
      m << missing << " values are missing and read as 0, ";
      ValueName(m, notes.MissingFrom, params.Stack.MediaCount) << " to ";
      ValueName(m, total - 1, params.Stack.MediaCount);
    }
    sink(m.View());
    if (notes.MissingFrom > ParamFileNotes::LAYER_COUNT && detail == Detail::Full) {
      // What was blamed on the last value is often a line left out earlier.
      Message map;
      FileName(map << WARNING << "a line left out shifts every value after it; ", notes)
          << " as read:";
      ValueMap(map, notes, params.Stack.MediaCount, notes.MissingFrom);
      sink(map.View());
    }
  }

  if (notes.TrailingNumberLines > 0) {
    Message m;
    const int last_value = ValueCount(params.Stack.MediaCount) - 1;
    FileName(m << WARNING, notes);
    if (notes.TrailingNumberLines == 1) {
      m << ", line " << notes.FirstTrailingLine << " holds a number";
    } else {
      m << ", lines " << notes.FirstTrailingLine << " to " << notes.LastTrailingLine << ": "
        << notes.TrailingNumberLines << " lines hold numbers";
    }
    m << " after the last value, ";
    ValueName(m, last_value, params.Stack.MediaCount);
    ValueAsWritten(m, notes, last_value)
        << ", and " << (notes.TrailingNumberLines == 1 ? "is" : "are")
        << " not read; check the number of media";
    ValueAsWritten(m, notes, ParamFileNotes::LAYER_COUNT);
    sink(m.View());
  }

  if (complete && params.PointCount <= 0) {
    Message m;
    AtValue(m << WARNING, notes, ParamFileNotes::ANGLE_STEP)
        << "the sweep has no points (" << params.PointCount << "): ";
    NamedValue(m, notes, ParamFileNotes::ANGLE_START) << " to ";
    NamedValue(m, notes, ParamFileNotes::ANGLE_END) << " in steps of ";
    NamedValue(m, notes, ParamFileNotes::ANGLE_STEP)
        << "; the end angle must lie beyond the first in the direction of the step";
    sink(m.View());
  }
}

bool DescribesPlace(Place at) { return ErrorTextAt(at) != nullptr; }

void DescribeError(const RunTimeError& error, const StackParams& params,
                   const ParamFileNotes& notes, const Surroundings& around, MessageSink sink) {
  Message m;
  const ErrorText* text = ErrorTextAt(error.At);
  if (text == nullptr) {
    m << PREFIX << "runtime error " << error.Number << "; the operating system's own error number";
  } else if (notes.Utf16 && text->FromValues) {
    Utf16Text(m << PREFIX, notes);
  } else {
    text->Describe(m, {error, params, notes, around, text->What});
  }
  sink(m.View());
}

}  // namespace tmstack
