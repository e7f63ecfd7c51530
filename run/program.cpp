#include "run/program.hpp"

#include <string>

#include "run/diagnostics.hpp"
#include "run/param_file.hpp"
#include "run/sweep.hpp"
#include "runtime/run_time_error.hpp"
#include "system/console.hpp"
#include "system/input_file.hpp"
#include "system/output_file.hpp"
#include "system/standard_error.hpp"
#include "system/stop_request.hpp"

namespace tmstack {
namespace {

void ToStandardError(std::string_view line) { StandardErrorWriteLine(line); }

std::string_view Directory(char (&path)[4096]) {
  return {path, WorkingDirectory(path, sizeof path)};
}

// Warnings are given before the sweep; a run whose console then shows more
// than a screenful gives them again at its end, where they are seen.
constexpr int SCREEN_LINES = 24;

void ToStandardErrorAgain(std::string_view line) {
  constexpr std::string_view WARNING = "tmstack: warning: ";
  std::string again(line);
  if (again.compare(0, WARNING.size(), WARNING) == 0) again.insert(WARNING.size(), "(repeated) ");
  StandardErrorWriteLine(again);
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
  DescribeReading(params, notes, true, Detail::Full, ToStandardError);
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
    if (error.At == CREATE_RESULTS_PLACE && results.HeldByAnother()) {
      // The file system's refusal alone would suggest permissions.
      std::string why = "tmstack: ";
      why.append(params.ResultsName.View());
      why +=
          " is being written by another run (it holds the file's lock) and was left as it"
          " was; wait for that run, or choose another base name";
      StandardErrorWriteLine(why);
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
