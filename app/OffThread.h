// Work that may wait on a slow or hung file system (opening and probing a source), run on a
// thread of its own while the window goes on painting.
#pragma once

#include <functional>
#include <memory>

namespace tessaly {

enum class TWaitEnd { Done, Cancelled, TimedOut };

// Called when the work has taken longer than a moment: shows that the program waits and offers
// a Cancel, which calls cancel. What it returns hides it when it goes.
using TShowWaiting = std::function<std::shared_ptr<void>(std::function<void()> cancel)>;

// Runs work on a new thread and waits in a local event loop: for a moment without user input
// (most files open at once), then with show's Cancel, for at most timeLimitMs in all. Work
// that is cancelled or runs out of time is left to finish on its own, so it must own what it
// touches.
TWaitEnd WaitOffThread(std::function<void()> work, int timeLimitMs, const TShowWaiting& show);

// Work left running after a Cancel or a time limit, and not yet finished, with the work of
// the window's background readers.
int WorkStillRunning();

// Counts in WorkStillRunning while it lives.
struct TRunningWork {
    TRunningWork();
    ~TRunningWork();
    TRunningWork(const TRunningWork&) = delete;
    TRunningWork& operator=(const TRunningWork&) = delete;
};

} // namespace tessaly
