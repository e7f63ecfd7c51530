#include "python/kept_arrays.hpp"

#include <cstdlib>
#include <list>
#include <mutex>
#include <new>

namespace tmstack::python {
namespace {

namespace py = pybind11;

struct Block {
  void* Data;
  std::size_t Bytes;
};

// Freed memory, oldest first. Taken and given under the interpreter's lock
// (arrays are made and freed with it held), and its own lock besides.
class Kept {
 public:
  // A block of `bytes` to `twice that`, or null.
  Block Take(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    auto best = free_.end();
    for (auto at = free_.begin(); at != free_.end(); ++at)
      if (at->Bytes >= bytes && at->Bytes / 2 <= bytes &&
          (best == free_.end() || at->Bytes < best->Bytes))
        best = at;
    if (best == free_.end()) return {nullptr, 0};
    const Block block = *best;
    total_ -= block.Bytes;
    free_.erase(best);
    return block;
  }
  void Give(Block block) {
    const std::lock_guard lock(mutex_);
    try {
      free_.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block.Data);
      return;
    }
    total_ += block.Bytes;
    while (total_ > KEPT_MAX_BYTES) {
      total_ -= free_.front().Bytes;
      std::free(free_.front().Data);
      free_.pop_front();
    }
  }

 private:
  std::mutex mutex_;
  std::list<Block> free_;
  std::size_t total_ = 0;
};

Kept& TheKept() {
  static auto* const kept = new Kept;  // never destroyed: arrays may outlive the module's statics
  return *kept;
}

// What a kept array's owner holds: its block.
void GiveBack(PyObject* capsule) {
  auto* block = static_cast<Block*>(PyCapsule_GetPointer(capsule, nullptr));
  if (block == nullptr) {
    PyErr_Clear();
    return;
  }
  TheKept().Give(*block);
  delete block;
}

}  // namespace

KeptMemory TakeKeptMemory(std::size_t bytes) {
  Block block = TheKept().Take(bytes);
  if (block.Data == nullptr) {
    // Aligned for any lanes' stores; a whole number of alignments.
    constexpr std::size_t ALIGNMENT = 64;
    const std::size_t rounded = (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    block = {std::aligned_alloc(ALIGNMENT, rounded), rounded};
    if (block.Data == nullptr) return {nullptr, py::none()};
  }
  Block* held = nullptr;
  try {
    held = new Block(block);
  } catch (const std::bad_alloc&) {
    TheKept().Give(block);
    return {nullptr, py::none()};
  }
  PyObject* capsule = PyCapsule_New(held, nullptr, GiveBack);
  if (capsule == nullptr) {
    PyErr_Clear();
    delete held;
    TheKept().Give(block);
    return {nullptr, py::none()};
  }
  return {block.Data, py::reinterpret_steal<py::object>(capsule)};
}

}  // namespace tmstack::python
