#pragma once

#include <functional>

// A step that must not block the window but has no run of its own (the copy
// of a mail folder's move, the mending of a killed one at the start): it
// works on a thread of its own while the caller waits in a local event
// loop, so that the window keeps painting and taking its clicks.

// Runs Work on a thread of its own while the caller's events keep coming,
// and answers its result once the thread has ended. Tick, when given, is
// called on the caller's thread every 50 ms meanwhile and once more at the
// end, to show what Work publishes through atomics. Work catches what it
// throws: no exception leaves the thread.
int RunApart(const std::function<int()>& Work, const std::function<void()>& Tick = {});
