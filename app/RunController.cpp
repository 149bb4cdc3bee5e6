/*
 * Drives one engine component through a run and carries what it reports over to the window's
 * thread. Each change of the run's state goes through Apply, which stores what NextRunStatus works
 * out, while the commands call the component beside it. Engine callbacks take the other way: they
 * copy their values into a closure, and Post hands it to the mailbox. A run opens with Begin and
 * closes with End, which the window calls once it hears of the run's end.
 */
#include "app/RunController.h"

namespace tessaly {

TRunStatus NextRunStatus(TRunStatus status, TRunEvent event) {
    switch (event) {
    case reRunStarted:
        // Also forgets an earlier stop: {rsEnded, true} becomes {rsRunning, false}.
        return {rsRunning, false};
    case rePaused:
        if (status.State == rsRunning)
            status.State = rsPaused;
        break;
    case reResumed:
        if (status.State == rsPaused)
            status.State = rsRunning;
        break;
    case reStopRequested:
        // State stays, so a stopped run still counts as Running() until reRunEnded comes.
        status.StopRequested = true;
        break;
    case reRunEnded:
        status.State = rsEnded;
        break;
    case reListCleared:
        status.State = rsIdle;
        break;
    }
    return status;
}

TRunController::TRunController(QObject* owner, TEvents events)
    : Events(std::move(events)), Mailbox(new TThreadMailbox(owner)) {
    // Codec threads follow the machine; several files at once share its cores.
    CCAVC.CodecThreads = 0;
    AttachHandlers();
}

bool TRunController::Apply(TRunEvent event) {
    const TRunStatus next = NextRunStatus(Status, event);
    // Compares State alone: a stop request is stored, yet gives false.
    const bool changed = next.State != Status.State;
    Status = next;
    return changed;
}

void TRunController::Begin(int threads, const std::function<void()>& told) {
    // Set before the tasks start, so told and the first callbacks already find rsRunning.
    Apply(reRunStarted);
    told();
    CCAVC.RunTasks(threads);
}

void TRunController::BeginEmpty() {
    Apply(reRunStarted);
    Apply(reRunEnded);
    RunClaims.clear();
}

void TRunController::Stop(const std::function<void()>& told) {
    Apply(reStopRequested);
    told();
    CCAVC.StopAll();
}

bool TRunController::Pause() {
    CCAVC.PauseAll();
    return Apply(rePaused);
}

bool TRunController::Resume() {
    CCAVC.ResumeAll();
    return Apply(reResumed);
}

void TRunController::End() {
    // Tasks go before the claims, so the output names stay held as long as a task exists.
    CCAVC.DeleteAllTasks();
    RunClaims.clear();
    Apply(reRunEnded);
}

void TRunController::ListCleared() {
    Apply(reListCleared);
}

void TRunController::Hold(TOutputClaim claim) {
    if (claim.Held())
        RunClaims.push_back(std::move(claim));
}

void TRunController::AttachHandlers() {
    CCAVC.SetOnProgress(
        [this](int i, int frame, int fps, int ms, float q, float rate, int64_t size, int total) {
            CCAVCProgress(i, frame, fps, ms, q, rate, size, total);
        });
    CCAVC.SetOnLog(
        [this](int i, TLogLevel level, const std::string& text) { CCAVCLog(i, level, text); });
    CCAVC.SetOnTerminate([this](int i, bool finished, bool exception, const std::string& text) {
        CCAVCTerminate(i, finished, exception, text);
    });
}

void TRunController::Post(std::function<void()> work) {
    // Whatever was queued before a close request is dropped with it.
    Mailbox->Post([this, work = std::move(work)] {
        if (!IsDetached)
            Events.Guarded(work);
    });
}

void TRunController::CCAVCProgress(int AIndex, int, int, int ACurrentDuration, float, float,
                                   int64_t ACurrentSize, int ATotalOutputDuration) {
    Post([=, this] {
        Events.Progress(AIndex, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
    });
}

void TRunController::CCAVCLog(int AIndex, TLogLevel ALogLevel, const std::string& AMsg) {
    // Index 3 at level 1 gives "#3.1: " and the message. The message is appended after arg(), so a
    // "%1" inside it stays as it is.
    QString line =
        QString("#%1.%2: ").arg(AIndex).arg(int(ALogLevel)) + QString::fromStdString(AMsg);
    Post([this, AIndex, line = std::move(line)] { Events.Log(AIndex, line); });
}

void TRunController::CCAVCTerminate(int AIndex, bool AFinished, bool AException,
                                    const std::string& AMessage) {
    // Under the component's lock the task is still there: did its run write the output?
    const bool known = AIndex >= 0 && AIndex < CCAVC.TaskCount();
    // Asked here and not in the posted work, because End may have deleted the tasks by then. Index
    // -1 gives false and an empty warning.
    const bool written = known && CCAVC.GetTask(AIndex).Session().OutputWritten();
    const std::string warning = known ? CCAVC.GetTask(AIndex).Session().Warning() : std::string();
    Post(
        [=, this] { Events.TaskEnded(AIndex, AFinished, AException, AMessage, written, warning); });
}

void TRunController::DetachAndStop() {
    // Each setter waits for its calls in flight: afterwards no handler of the window runs.
    CCAVC.SetOnBeforeHook(nullptr);
    CCAVC.SetOnCustomHook(nullptr);
    CCAVC.SetOnLog(nullptr);
    CCAVC.SetOnProgress(nullptr);
    CCAVC.SetOnTerminate(nullptr);
    IsDetached = true;
    // Comes last, so the task ends it causes find no handler.
    CCAVC.StopAll();
}

} // namespace tessaly
