#include <tmstack/run/program.hpp>

#include <string>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/run/diagnostics.hpp>
#include <tmstack/run/message.hpp>
#include <tmstack/run/sweep.hpp>
#include <tmstack/system/console.hpp>
#include <tmstack/system/input_file.hpp>
#include <tmstack/system/output_file.hpp>
#include <tmstack/system/standard_error.hpp>
#include <tmstack/system/stop_request.hpp>

namespace tmstack {
namespace {

// Standard error that goes into the results file ("tmstack 2> out.txt") is
// given nothing once that is known: it would land among the results lines.
bool help_into_results = false;

void ToStandardError(std::string_view line) {
  if (!help_into_results) StandardErrorWriteLine(line);
}

std::string_view Directory(char (&path)[4096]) {
  return {path, WorkingDirectory(path, sizeof path)};
}

// Warnings are given before the sweep; a run whose console then shows more
// than a screenful gives them again at its end, where they are seen.
constexpr int SCREEN_LINES = 24;

void ToStandardErrorAgain(std::string_view line) {
  constexpr std::string_view WARNING = "tmstack: warning: ";
  if (!line.starts_with(WARNING)) {
    ToStandardError(line);
    return;
  }
  Message again;
  again << WARNING << "(repeated) " << line.substr(WARNING.size());
  ToStandardError(again.View());
}

void RepeatWarnings(int argument_count, const StackParams& params, const ParamFileNotes& notes) {
  if (ConsoleLineCount() <= SCREEN_LINES) return;
  char path[4096];
  DescribeArguments(argument_count, Directory(path), ToStandardErrorAgain);
  DescribeReading(params, notes, true, Detail::Brief, ToStandardErrorAgain);
}

bool warned = false;

void WarnAfterReading(const StackParams& params, const ParamFileNotes& notes) {
  warned = true;
  // The results file will refuse such a standard error; nor may the warnings
  // go into it before.
  help_into_results = StandardErrorIsFile(params.ResultsName.View());
  DescribeReading(params, notes, true, Detail::Full, ToStandardError);
}

// Why the results file was left as it was, where the file system's refusal
// alone would suggest permissions.
void ExplainRefusal(OutputFile::Refusal why, const StackParams& params) {
  Message line;
  line << "tmstack: " << params.ResultsName.View();
  switch (why) {
    case OutputFile::Refusal::HeldByAnother:
      line << " is being written by another run (it holds the file's lock) and was left as it"
              " was; wait for that run, or choose another base name";
      break;
    case OutputFile::Refusal::StandardOutput:
      line << " is where standard output goes (the console's lines would mix with the results)"
              " and was left as it was; send standard output to another file, or choose another"
              " base name";
      break;
    case OutputFile::Refusal::StandardError:
      // Standard error goes into that file itself.
      help_into_results = true;
      return;
    case OutputFile::Refusal::None:
      return;
  }
  ToStandardError(line.View());
}

}  // namespace

int RunProgram(int argument_count) noexcept {
  // First: from here on a stop signal keeps the complete lines.
  InstallStopHandlers();
  PrepareConsole();
  PrepareStandardError();
  PrepareOutputFiles();
  // Static: the results file holds a large buffer, and nothing else needs it.
  static OutputFile results;
  static StackParams params;
  static ParamFileNotes notes;
  if (argument_count > 0) {
    char path[4096];
    DescribeArguments(argument_count, Directory(path), ToStandardError);
  }
  try {
    Run(results, params, notes, WarnAfterReading);
    RepeatWarnings(argument_count, params, notes);
    return 0;
  } catch (const RunTimeError& error) {
    results.KeepCompleteLines();
    char line[ERROR_LINE_CAPACITY];
    const std::size_t n = FormatErrorLine(error, line);
    ConsoleWriteLineNoThrow({line, n});
    // The values were read, but forming the point count failed.
    if (!warned && (error.At == POINT_COUNT_PLACE || error.At == POINT_COUNT_ROUND_PLACE))
      DescribeReading(params, notes, false, Detail::Full, ToStandardError);
    if (error.At == CREATE_RESULTS_PLACE && results.Refused() != OutputFile::Refusal::None) {
      ExplainRefusal(results.Refused(), params);
      return error.Number;
    }
    if (warned) RepeatWarnings(argument_count, params, notes);
    char path[4096];
    Surroundings around{Directory(path)};
    if (error.At == OPEN_PARAMETER_FILE_PLACE && error.Number == ERROR_FILE_NOT_FOUND)
      around.DoubledExtension = IsFile((std::string(PARAMETER_FILE_NAME) + ".txt").c_str());
    DescribeError(error, params, notes, around, ToStandardError);
    return error.Number;
  } catch (const StopRequest& stop) {
    results.KeepCompleteLines();
    return EndStoppedRun(stop.Signal);
  }
}

}  // namespace tmstack
