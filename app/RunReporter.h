// What a run tells besides its rows: the status line, and the desktop's taskbar progress, sleep
// inhibit and notification of a finished run.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace tessaly {

class TDesktopSession;

enum TRunState { rsIdle, rsRunning, rsPaused, rsEnded };

class TRunReporter {
public:
    // clock: milliseconds of a steady clock (empty: the system's); a run shorter than
    // notifyAfterMs ends without a notification, the user likely still being there.
    TRunReporter(std::shared_ptr<TDesktopSession> session, std::function<int64_t()> clock,
                 int64_t notifyAfterMs);

    // The run going on, or the last one: its rows, and those that converted, failed or were
    // stopped.
    struct TTally {
        int Count = 0;
        int Converted = 0, Failed = 0, Stopped = 0;
    } Tally;

    // The desktop's side of a run: inhibited and shown from its start; the inhibit is given
    // back once on every way the run ends, and a finished run is announced.
    void Started(double fraction);
    void Progressed(double fraction);
    void Paused();
    void Resumed();
    void ReleaseInhibit();
    void Ended(bool announce);

    // Overall progress and time left while running, the outcome after; empty before a run.
    QString StatusText(TRunState run, bool stopped, double fraction) const;

private:
    int64_t Now() const;

    std::shared_ptr<TDesktopSession> Session;
    std::function<int64_t()> Clock;
    int64_t NotifyAfterMs;
    int64_t StartedAt = 0, PausedAt = 0, PausedFor = 0;
    bool Inhibited = false;
    // The percentage on the taskbar; -1 while none is shown.
    int ShownPercent = -1;
};

// ", time left: H:MM:SS" from the time spent on the fraction done; empty before an estimate.
QString TimeLeftText(int64_t elapsedMs, double fraction);

} // namespace tessaly
