/*
 * Turns the events of a run into what the desktop and the status line show. Started takes the
 * sleep inhibit and opens the taskbar progress, Progressed moves it by whole percents, and Ended
 * gives both back and may announce the outcome. Inhibited and ShownPercent remember what the
 * desktop holds, so a repeated call does not take or release it twice. The time left rests on
 * StartedAt less the finished pauses, which needs a Paused before each Resumed.
 */
#include "app/RunReporter.h"

#include "app/DesktopSession.h"

#include <QCoreApplication>

#include <chrono>

namespace tessaly {

TRunReporter::TRunReporter(std::shared_ptr<TDesktopSession> session, std::function<int64_t()> clock,
                           int64_t notifyAfterMs)
    : Session(session ? std::move(session) : std::make_shared<TDesktopSession>()),
      Clock(std::move(clock)), NotifyAfterMs(notifyAfterMs) {}

int64_t TRunReporter::Now() const {
    if (Clock)
        return Clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TRunReporter::Started(double fraction) {
    StartedAt = Now();
    PausedFor = 0;
    if (!Inhibited) {
        Session->Inhibit();
        Inhibited = true;
    }
    // As the status line counts it: rows done in earlier runs count as done.
    ShownPercent = int(fraction * 100);
    Session->SetProgress(fraction);
}

void TRunReporter::Progressed(double fraction) {
    // Whole percents only: the bus need not carry every report of every row.
    const int percent = int(fraction * 100);
    // Below zero no run is shown: a report that comes after Ended must not bring the taskbar
    // progress back.
    if (ShownPercent < 0 || percent == ShownPercent)
        return;
    ShownPercent = percent;
    Session->SetProgress(fraction);
}

void TRunReporter::Paused() {
    PausedAt = Now();
}

void TRunReporter::Resumed() {
    PausedFor += Now() - PausedAt;
}

void TRunReporter::ReleaseInhibit() {
    if (!Inhibited)
        return;
    Inhibited = false;
    Session->Release();
}

void TRunReporter::Ended(bool announce) {
    ReleaseInhibit();
    if (ShownPercent < 0)
        return;
    ShownPercent = -1;
    Session->HideProgress();
    // Pauses count here, unlike in the time left: the whole span since the start decides.
    if (announce && Now() - StartedAt >= NotifyAfterMs)
        Session->Notify(QCoreApplication::translate("TRunReporter", "Conversion finished"),
                        RunSummaryText({Tally.Converted, Tally.Failed, Tally.Stopped}));
}

QString TimeLeftText(int64_t elapsedMs, double fraction) {
    // Under a second of history, or nothing done yet, gives no useful estimate.
    if (fraction <= 0 || fraction >= 1 || elapsedMs < 1000)
        return {};
    // 30000 ms for a quarter done gives 30000 * 0.75 / 0.25 / 1000 = 90 seconds, shown as 0:01:30;
    // the 0.5 rounds to the nearest second.
    const int64_t left = int64_t(double(elapsedMs) * (1 - fraction) / fraction / 1000 + 0.5);
    return QCoreApplication::translate("TRunReporter", ", time left: %1")
        .arg(QString::asprintf("%lld:%02lld:%02lld", (long long)(left / 3600),
                               (long long)(left % 3600 / 60), (long long)(left % 60)));
}

QString TRunReporter::StatusText(TRunState run, bool stopped, double fraction) const {
    const int percent = int(fraction * 100);
    switch (run) {
    case rsIdle:
        return {};
    case rsPaused:
        return QCoreApplication::translate("TRunReporter", "Paused, overall progress: %1%")
            .arg(percent);
    case rsEnded:
        return QCoreApplication::translate("TRunReporter", "%1: %2 of %3 files converted")
            .arg(stopped ? QCoreApplication::translate("TRunReporter", "Stopped")
                         : QCoreApplication::translate("TRunReporter", "Done"))
            .arg(Tally.Converted)
            .arg(Tally.Count);
    case rsRunning:
        break;
    }
    // A pause still going on is not in PausedFor, but then rsPaused has returned above.
    return QCoreApplication::translate("TRunReporter", "Overall progress: %1%").arg(percent) +
           TimeLeftText(Now() - StartedAt - PausedFor, fraction);
}

} // namespace tessaly
