#pragma once
// Keyboard break (Ctrl-C, SIGINT): the handler only records the request; the
// run stops at the next check, after the sweep point in progress or at the
// next console output, with status 255 and no error line.

namespace tmstack {

void InstallKeyboardBreakHandler();

bool KeyboardBreakRequested() noexcept;

// Throws KeyboardBreak when a break has been requested.
void CheckKeyboardBreak();

}  // namespace tmstack
