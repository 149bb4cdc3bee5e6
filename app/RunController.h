// The window's side of a run: the engine component, its events brought to the window's thread,
// and the run's state, which only the run's events change.
#pragma once

#include "app/QtBackends.h"
#include "app/RunReporter.h"
#include "engine/EngineComponent.h"
#include "engine/PartialFile.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// What happens to a run, in the order it happens. A task's own start and end leave the run's
// state as it is: the run ends with an event of its own.
enum TRunEvent { reRunStarted, rePaused, reResumed, reStopRequested, reRunEnded, reListCleared };

struct TRunStatus {
    TRunState State = rsIdle;
    // The user stopped the run going on, or the last one.
    bool StopRequested = false;
    bool operator==(const TRunStatus&) const = default;
};

// The run's status after the event; an event that does not fit the state leaves it.
TRunStatus NextRunStatus(TRunStatus status, TRunEvent event);

class TRunController {
public:
    // What the window hears, on its own thread, in the order the component raised it.
    struct TEvents {
        // Runs the window's work, its exceptions shown.
        std::function<void(const std::function<void()>& work)> Guarded;
        std::function<void(int index, int currentMs, int64_t size, int totalMs)> Progress;
        std::function<void(int index, const QString& line)> Log;
        // A task's end (index -1: the run's): written tells whether the output was begun.
        std::function<void(int index, bool finished, bool exception, const std::string& message,
                           bool written, const std::string& warning)>
            TaskEnded;
    };
    // The mailbox to the window's thread belongs to owner.
    TRunController(QObject* owner, TEvents events);

    TEngineComponent& Component() { return CCAVC; }
    const TEngineComponent& Component() const { return CCAVC; }
    TThreadMailbox& MainThread() { return *Mailbox; }

    TRunState State() const { return Status.State; }
    bool Running() const { return Status.State == rsRunning || Status.State == rsPaused; }
    bool RunEnded() const { return Status.State == rsEnded; }
    bool StopRequested() const { return Status.StopRequested; }

    // The commands of a run. Begin starts the component's tasks, threads at once, once told
    // has said so; with no task, the run ends where it starts.
    void Begin(int threads, const std::function<void()>& told);
    void BeginEmpty();
    // told runs before the tasks are stopped.
    void Stop(const std::function<void()>& told);
    // True when the run's state changed (a run going on was held or goes on).
    bool Pause();
    bool Resume();
    // The run's end reached the window: its tasks and claims go.
    void End();
    // The list was emptied: no run to tell of.
    void ListCleared();

    // The output names the run's rows hold against other processes, until it ends.
    void Hold(TOutputClaim claim);
    void ReleaseClaims() { RunClaims.clear(); }

    // The component's events: called on its threads under its lock, they copy their values to
    // the window's thread.
    void CCAVCProgress(int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                       float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration);
    void CCAVCLog(int AIndex, TLogLevel ALogLevel, const std::string& AMsg);
    void CCAVCTerminate(int AIndex, bool AFinished, bool AException, const std::string& AMessage);

    // Detaches every handler, drops what is queued and stops all: nothing reaches the window
    // afterwards.
    void DetachAndStop();
    bool Detached() const { return IsDetached; }

private:
    bool Apply(TRunEvent event);
    void Post(std::function<void()> work);
    void AttachHandlers();

    TEvents Events;
    TRunStatus Status;
    bool IsDetached = false;
    // Work posted from the engine's threads; a child of the owner.
    TThreadMailbox* Mailbox;
    std::vector<TOutputClaim> RunClaims;
    // Last: its threads end before anything above goes.
    TEngineComponent CCAVC;
};

} // namespace tessaly
