#pragma once

#include <QThreadStorage>

namespace corvanta {

// The calling thread's own T, made at its first use and deleted when the thread ends (by Qt, as
// the thread finishes). For large buffers a thread keeps from task to task.
//
// Not a `thread_local` object with a destructor: in the Windows build, thread-local variables are
// emulated over the threading library's keys, whose destructors run in the order the keys were
// made, so the variables' storage is freed before the destructors of the objects in it run. Such a
// destructor then reads freed memory as its thread ends; Wine swallows the fault, leaving the
// keys' lock held, and the process then never gets through its exit.
template <typename T>
T& ofThisThread() {
  // Never destroyed: the I/O pool's threads end during the static destruction, and each deletes
  // its T then.
  static auto* const storage = new QThreadStorage<T*>;
  if (!storage->hasLocalData()) {
    storage->setLocalData(new T);
  }
  return *storage->localData();
}

}  // namespace corvanta
