#include "run/program.hpp"

#include "run/sweep.hpp"
#include "runtime/run_time_error.hpp"
#include "system/console.hpp"
#include "system/output_file.hpp"
#include "system/stop_request.hpp"

namespace tmstack {

int RunProgram() noexcept {
  // First: from here on a stop signal keeps the complete lines.
  InstallStopHandlers();
  PrepareConsole();
  PrepareOutputFiles();
  // Static: the results file holds a large buffer, and nothing else needs it.
  static OutputFile results;
  try {
    Run(results);
    return 0;
  } catch (const RunTimeError& error) {
    results.KeepCompleteLines();
    char line[ERROR_LINE_CAPACITY];
    const std::size_t n = FormatErrorLine(error, line);
    ConsoleWriteLineNoThrow({line, n});
    return error.Number;
  } catch (const StopRequest& stop) {
    results.KeepCompleteLines();
    return EndStoppedRun(stop.Signal);
  }
}

}  // namespace tmstack
