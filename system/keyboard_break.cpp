#include "system/keyboard_break.hpp"

#include <csignal>

#include "runtime/run_time_error.hpp"

namespace tmstack {
namespace {

volatile std::sig_atomic_t break_requested = 0;

extern "C" void OnKeyboardBreak(int) { break_requested = 1; }

}  // namespace

void InstallKeyboardBreakHandler() { std::signal(SIGINT, OnKeyboardBreak); }

bool KeyboardBreakRequested() noexcept { return break_requested != 0; }

void CheckKeyboardBreak() {
  if (break_requested != 0) [[unlikely]]
    throw KeyboardBreak{};
}

}  // namespace tmstack
