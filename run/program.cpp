#include "run/program.hpp"

#include "run/diagnostics.hpp"
#include "run/param_file.hpp"
#include "run/sweep.hpp"

#include <string>
#include "runtime/run_time_error.hpp"
#include "system/console.hpp"
#include "system/output_file.hpp"
#include "system/standard_error.hpp"
#include "system/stop_request.hpp"

namespace tmstack {
namespace {

void ToStandardError(std::string_view line) { StandardErrorWriteLine(line); }

std::string_view Directory(char (&path)[4096]) {
  return {path, WorkingDirectory(path, sizeof path)};
}

bool warned = false;

void WarnAfterReading(const StackParams& params, const ParamFileNotes& notes) {
  warned = true;
  DescribeReading(params, notes, true, ToStandardError);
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
    return 0;
  } catch (const RunTimeError& error) {
    results.KeepCompleteLines();
    char line[ERROR_LINE_CAPACITY];
    const std::size_t n = FormatErrorLine(error, line);
    ConsoleWriteLineNoThrow({line, n});
    // The values were read, but forming the point count failed.
    if (!warned && (error.At == POINT_COUNT_PLACE || error.At == POINT_COUNT_ROUND_PLACE))
      DescribeReading(params, notes, false, ToStandardError);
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
    char path[4096];
    DescribeError(error, params, notes, Directory(path), ToStandardError);
    return error.Number;
  } catch (const StopRequest& stop) {
    results.KeepCompleteLines();
    return EndStoppedRun(stop.Signal);
  }
}

}  // namespace tmstack
