#include <tmstack/paramfile/param_file.hpp>

#include <climits>
#include <cstdint>
#include <cstring>

#include <tmstack/numeric/checked_real.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/paramfile/number_syntax.hpp>

namespace tmstack {
namespace {

constexpr int END = -1;
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CTRL_Z = '\x1A';

// "1.5", "-2", ".5", "+.5": what a person means as a number, for the notes.
bool StartsLikeNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Lines are counted up to INT_MAX and no further: a FIFO of blank lines can
// hold more, and the messages then name line INT_MAX for any line beyond.
void CountLine(int& line) {
  if (line < INT_MAX) ++line;
}

// The bytes of the file one at a time, through a small buffer; Ctrl-Z ends
// the file for good. Counts lines (CR LF, CR or LF) where it passes line
// ends, and notes each token for the messages on standard error.
class Scanner {
 public:
  Scanner(ByteSource& source, ParamFileNotes& notes) : source_(source), notes_(notes) {}

  int Peek() {
    if (next_ == end_ && !Refill()) return END;
    return static_cast<unsigned char>(*next_);
  }
  void Advance() { ++next_; }

  // Skips the rest of the current line, up to and including its line end.
  void SkipLine() {
    for (int ch = Peek(); ch != END; ch = Peek()) {
      Advance();
      if (ch == LF || ch == CR) {
        CountLine(line_);
        if (ch == CR && Peek() == LF) Advance();
        return;
      }
    }
  }

  // Line 1: the bytes before the line end, the first NAME_MAX_LENGTH kept.
  void ReadName(ShortName& name) {
    name = ShortName{};
    notes_.Value = 0;
    for (int ch = Peek(); ch != END && ch != CR && ch != LF; ch = Peek()) {
      char byte = static_cast<char>(ch);
      name.Append({&byte, 1});
      if ((ch < ' ' && ch != '\t') || ch == 0x7F) notes_.NameHasControlCharacter = true;
      Advance();
    }
    NoteName(name.View());
    SkipLine();
    notes_.LastLine = 1;
  }

  // Skips blanks and control bytes, feeds the token to parser, then skips the
  // rest of its line. False when the file ended before a token.
  template <class Parser>
  bool ReadToken(Parser& parser) {
    ++notes_.Value;
    int ch = Peek();
    bool after_cr = false;
    while (ch != END && ch <= ' ') {
      if (ch == CR || (ch == LF && !after_cr)) CountLine(line_);
      after_cr = ch == CR;
      Advance();
      ch = Peek();
    }
    if (ch == END) {
      notes_.Last.Start(0);
      if (notes_.MissingFrom < 0) notes_.MissingFrom = notes_.Value;
      NoteValue();
      return false;
    }
    notes_.Last.Start(line_);
    notes_.LastLine = line_;
    while (ch != END && ch > ' ') {
      parser.Feed(static_cast<char>(ch));
      notes_.Last.Add(static_cast<char>(ch));
      Advance();
      ch = Peek();
    }
    NoteValue();
    SkipRestOfValueLine();
    return true;
  }

  // After the last value: notes the lines among the bytes already read that
  // start with a number. It reads nothing more, so a file without end (or a
  // FIFO) is never waited for.
  void NoteTrailingNumbers() {
    int line = line_;
    const char* p = next_;
    while (p < end_) {
      const char* end_of_line = p;
      while (end_of_line < end_ && *end_of_line != CR && *end_of_line != LF) ++end_of_line;
      const char* first = p;
      while (first < end_of_line && static_cast<unsigned char>(*first) <= ' ') ++first;
      const char* last = first;
      while (last<end_of_line&& static_cast<unsigned char>(*last)> ' ') ++last;
      // A whole number, not a remark that starts with digits (a date).
      if (ParseReal({first, static_cast<std::size_t>(last - first)})) {
        if (notes_.TrailingNumberLines++ == 0) notes_.FirstTrailingLine = line;
        notes_.LastTrailingLine = line;
      }
      p = end_of_line;
      if (p < end_) {
        if (*p == CR && p + 1 < end_ && p[1] == LF) ++p;
        ++p;
        CountLine(line);
      }
    }
  }

 private:
  void NoteValue() {
    if (notes_.Value >= 0 && notes_.Value < ParamFileNotes::MAX_VALUES)
      notes_.Values[notes_.Value] = notes_.Last;
  }

  // Skips the rest of a value's line, up to and including its line end,
  // noting a number that follows the value there ("1.5 0": one value a line).
  void SkipRestOfValueLine() {
    int ch = Peek();
    while (ch == ' ' || ch == '\t') {
      Advance();
      ch = Peek();
    }
    if (ch != END && ch > ' ') {
      TokenNote rest;
      rest.Start(line_);
      for (; ch != END && ch > ' '; ch = Peek()) {
        rest.Add(static_cast<char>(ch));
        Advance();
      }
      if (StartsLikeNumber(rest.View()) && notes_.SecondNumberLines++ == 0) {
        notes_.SecondNumber = rest;
        notes_.SecondNumberValue = notes_.Value;
      }
    }
    SkipLine();
  }

  void NoteName(std::string_view name) {
    notes_.Utf16 = name.substr(0, 2) == "\xFF\xFE" || name.substr(0, 2) == "\xFE\xFF";
    notes_.NameHasByteOrderMark = name.substr(0, 3) == "\xEF\xBB\xBF";
    notes_.NameHasTrailingBlank = !name.empty() && (name.back() == ' ' || name.back() == '\t');
    if (name.size() >= 4) {
      const std::string_view tail = name.substr(name.size() - 4);
      notes_.NameEndsInTxt = tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' &&
                             (tail[3] | 0x20) == 't';
    }
  }

  bool Refill() {
    if (ended_) return false;
    const std::size_t n = source_.Read(buffer_, sizeof buffer_);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    // Ctrl-Z is the end of the file: what follows it is never looked at.
    std::size_t length = 0;
    while (length < n && buffer_[length] != CTRL_Z) ++length;
    if (length < n) ended_ = true;
    next_ = buffer_;
    end_ = buffer_ + length;
    return length > 0;
  }

  ByteSource& source_;
  ParamFileNotes& notes_;
  int line_ = 1;
  char buffer_[64 * 1024];
  const char* next_ = buffer_;
  const char* end_ = buffer_;
  bool ended_ = false;
};

std::int32_t ReadInteger(Scanner& scanner) {
  IntegerToken token;
  if (!scanner.ReadToken(token)) return 0;
  const auto value = token.Finish();
  if (!value) Fail(ERROR_INVALID_NUMERIC_FORMAT, READ_INTEGER_PLACE);
  return *value;
}

Real ReadReal(Scanner& scanner) {
  RealToken token;
  if (!scanner.ReadToken(token)) return 0;
  const auto value = token.Finish();
  if (!value) Fail(ERROR_INVALID_NUMERIC_FORMAT, READ_REAL_PLACE);
  return *value;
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

void ReadValues(ByteSource& source, StackParams& params, ParamFileNotes& notes) {
  Scanner scanner(source, notes);
  scanner.ReadName(params.BaseName);

  Stack& stack = params.Stack;
  stack.MediaCount = ReadInteger(scanner);
  // Checked on the value as written, before anything is shown: the arrays
  // hold MAX_LAYERS media.
  if (stack.MediaCount < 1 || stack.MediaCount > MAX_LAYERS)
    Fail(ERROR_RANGE_CHECK, LAYER_COUNT_RANGE_PLACE);

  stack.Wavelength = ReadReal(scanner);
  params.AngleStart = ReadReal(scanner);
  params.AngleEnd = ReadReal(scanner);
  params.AngleStep = ReadReal(scanner);
  for (int j = 1; j <= stack.MediaCount; ++j) {
    stack.Index[j].Re = ReadReal(scanner);
    stack.Index[j].Im = ReadReal(scanner);
    if (j > 1 && j < stack.MediaCount) stack.Thickness[j] = ReadReal(scanner);
  }
  scanner.NoteTrailingNumbers();
}

void CompleteParams(StackParams& params) {
  params.Stack.Thickness[1] = 0;
  params.Stack.Thickness[params.Stack.MediaCount] = 0;
  const Real span = Sub(params.AngleEnd, params.AngleStart, POINT_COUNT_PLACE);
  params.PointCount =
      RoundToInt32(Div(span, params.AngleStep, POINT_COUNT_PLACE), POINT_COUNT_ROUND_PLACE);
  params.ResultsName = params.BaseName;
  params.ResultsName.Append(".txt");
}

}  // namespace

void ParseStackParams(ByteSource& source, StackParams& params, ParamFileNotes& notes) {
  ReadValues(source, params, notes);
  CompleteParams(params);
}

void ParseStackParams(ByteSource& source, StackParams& params) {
  ParamFileNotes notes;
  ParseStackParams(source, params, notes);
}

void ParseStackParams(std::string_view bytes, StackParams& params, ParamFileNotes& notes) {
  MemorySource source(bytes);
  ParseStackParams(source, params, notes);
}

void ParseStackParams(std::string_view bytes, StackParams& params) {
  MemorySource source(bytes);
  ParseStackParams(source, params);
}

}  // namespace tmstack
