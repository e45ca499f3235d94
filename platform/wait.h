#pragma once
// Waiting while events keep being processed: a nested event loop with a
// deadline and an optional predicate. It sleeps in the event loop (no busy
// polling); the predicate is checked each time the loop has handled all
// pending events, whenever pokeWaits() is called, and by a slow poll (at
// most ten times a second once the wait has run a while) for a condition
// that changes without either. A wait that has ended checks nothing more,
// even while something opened inside it still holds it on the stack.
//
// Nothing that opens a window of its own (a message box) runs inside a wait:
// the wait would stay on the stack under it. Such work is handed to
// afterWaits(), which runs it once every wait has returned.

#include <functional>

class QObject;

namespace qvn {

// Returns true when the predicate became true, false at the deadline.
// Without a predicate it runs until the deadline and returns false.
// A non-positive timeout returns at once without processing any event.
bool waitFor(int timeoutMs, const std::function<bool()>& done = {});

// Wakes every running wait so it checks its predicate now. Callable from
// any thread (a worker that has set the flag a wait is waiting for).
void pokeWaits();

// How many waits are running on this thread (0 outside any wait).
int waitDepth();

// Runs work once no wait is running: at once outside a wait, else as soon
// as the outermost wait has returned, in the order given. Skipped when
// context (if given) is gone by then.
void afterWaits(QObject* context, std::function<void()> work);

}  // namespace qvn
