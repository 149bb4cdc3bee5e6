#include "app/OffThread.h"

#include "app/QtBackends.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

namespace tessaly {

namespace {

// Long enough that a file that opens at once never flashes a dialog.
constexpr int MomentMs = 400;

std::atomic<int> Running{0};

struct TWaitState {
    std::mutex Lock;
    bool Finished = false;
    bool Cancelled = false;
    // The loop waiting, while there is one, and its mailbox: the worker wakes it through our
    // own lock, so that the hand-over stays visible to the thread checker.
    QEventLoop* Loop = nullptr;
    TThreadMailbox* Wake = nullptr;
};

} // namespace

int WorkStillRunning() {
    return Running.load();
}

TRunningWork::TRunningWork() {
    ++Running;
}

TRunningWork::~TRunningWork() {
    --Running;
}

TWaitEnd WaitOffThread(std::function<void()> work, int timeLimitMs, const TShowWaiting& show) {
    auto state = std::make_shared<TWaitState>();
    QEventLoop loop;
    TThreadMailbox wake;
    {
        std::lock_guard lock(state->Lock);
        state->Loop = &loop;
        state->Wake = &wake;
    }
    ++Running;
    std::thread([state, work = std::move(work)]() mutable {
        work();
        // What the work held goes before it counts as finished.
        work = nullptr;
        std::lock_guard lock(state->Lock);
        state->Finished = true;
        if (state->Wake)
            state->Wake->Post([loop = state->Loop] { loop->quit(); });
        --Running;
    }).detach();
    // Finished or cancelled.
    auto over = [&] {
        std::lock_guard lock(state->Lock);
        return state->Finished || state->Cancelled;
    };
    TWaitEnd end = TWaitEnd::Done;
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    limit.start(std::max(timeLimitMs, 0));
    QTimer moment;
    moment.setSingleShot(true);
    QObject::connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
    moment.start(std::min(MomentMs, std::max(timeLimitMs, 0)));
    // The window paints meanwhile; clicks wait, so nothing else starts under the caller.
    if (!over())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::shared_ptr<void> shown;
    if (!over() && !timedOut) {
        // The Cancel may be kept and pressed after the wait: it then does nothing.
        if (show)
            shown = show([state] {
                std::lock_guard lock(state->Lock);
                // Pressed on this thread, while the loop runs or just before it would.
                state->Cancelled = true;
                if (state->Loop)
                    state->Loop->quit();
            });
        while (!over() && !timedOut)
            loop.exec();
    }
    shown.reset();
    {
        std::lock_guard lock(state->Lock);
        state->Loop = nullptr;
        state->Wake = nullptr;
        if (!state->Finished)
            end = state->Cancelled ? TWaitEnd::Cancelled : TWaitEnd::TimedOut;
    }
    return end;
}

} // namespace tessaly
