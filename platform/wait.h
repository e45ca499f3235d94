#pragma once
// Waiting while events keep being processed: a nested event loop with a
// deadline and an optional predicate. It sleeps in the event loop (no busy
// polling); the predicate is checked each time the loop has handled all
// pending events and whenever pokeWaits() is called.

#include <functional>

namespace qvn {

// Returns true when the predicate became true, false at the deadline.
// Without a predicate it runs until the deadline and returns false.
// A non-positive timeout returns at once without processing any event.
bool waitFor(int timeoutMs, const std::function<bool()>& done = {});

// Wakes every running wait so it checks its predicate now.
void pokeWaits();

}  // namespace qvn
