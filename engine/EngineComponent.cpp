// The engine component: tasks, runs, events.
#include "engine/EngineComponent.h"

#include "media/TextFormat.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <utility>

namespace tessaly {

// The state's value is the index, so the names must stay in the enum's order.
const char* TaskStateName(TTaskState state) {
    static const char* const Names[] = {"Idle", "Queued", "Claimed", "Ended", "Done", "Deleted"};
    return Names[size_t(state)];
}

bool LegalTaskMove(TTaskState from, TTaskState to) {
    using enum TTaskState;
    // Out of the list from anywhere; otherwise only forward along the one path.
    if (to == Deleted)
        return from != Deleted;
    // Idle goes straight to Claimed when StopAll ends a task that was not queued; a run takes its
    // tasks through Queued.
    return (from == Idle && (to == Queued || to == Claimed)) || (from == Queued && to == Claimed) ||
           (from == Claimed && to == Ended) || (from == Ended && to == Done);
}

const char* RunPhaseName(TRunPhase phase) {
    static const char* const Names[] = {"None", "Running", "Stopping", "ShutDown"};
    return Names[size_t(phase)];
}

bool LegalRunMove(TRunPhase from, TRunPhase to) {
    using enum TRunPhase;
    // A stop outside a run makes a stopping run of the tasks it ends; the component shuts down
    // only once every run has ended.
    switch (from) {
    case None:
        return to == Running || to == Stopping || to == ShutDown;
    case Running:
        // A run that comes to its own end goes straight to None; a stopped one passes through
        // Stopping first. Neither can jump to ShutDown.
        return to == Stopping || to == None;
    case Stopping:
        return to == None;
    case ShutDown:
        return false;
    }
    return false;
}

TFFmpeg::~TFFmpeg() {
    // The run must be over before the probe lets go of the input it looks at.
    OwnSession.WaitForEnd();
    Probe.Close();
}

TFFmpeg& TFFmpegList::operator[](int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range(FormatText("List index out of bounds (%d)", index));
    return *Items[size_t(index)];
}

// The task carries its own place, so that events can name it without a search. Add and Take keep
// Index equal to the position in Items.
int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
    task->Index = Count();
    Items.push_back(std::move(task));
    return Count() - 1;
}

// The lookup is there for its range check: a bad index throws before anything is moved. Tasks
// behind the gap are renumbered: taking 1 out of 0 to 3 makes tasks 2 and 3 into 1 and 2.
std::unique_ptr<TFFmpeg> TFFmpegList::Take(int index) {
    (void)(*this)[index];
    std::unique_ptr<TFFmpeg> task = std::move(Items[size_t(index)]);
    Items.erase(Items.begin() + index);
    for (int i = index; i < Count(); ++i)
        Items[size_t(i)]->Index = i;
    return task;
}

std::vector<std::unique_ptr<TFFmpeg>> TFFmpegList::TakeAll() {
    return std::exchange(Items, {});
}

TCustomEngineComponent::TCustomEngineComponent() {
    AddLogTarget(this);
}

TCustomEngineComponent::~TCustomEngineComponent() {
    // Late: by now a subclass's handlers are gone. The most-derived owner calls Shutdown().
    assert(Phase == TRunPhase::ShutDown &&
           "the most-derived owner calls Shutdown() in its destructor");
    Shutdown();
}

// A second call returns at once, so the one in the base destructor does nothing when the subclass
// has already shut down.
void TCustomEngineComponent::Shutdown() {
    if (Phase == TRunPhase::ShutDown)
        return;
    // Library lines no longer reach a component on its way out.
    RemoveLogTarget(this);
    // Every task ends (and reports it, the run's end too) before it is freed: a stop makes
    // that quick. The list changes only on the owner's thread, which this is.
    StopAll();
    // Waited for without Lock, since a task's end report in DoTerminate needs it and could
    // otherwise never finish.
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].Session().WaitForEnd();
    // Declared outside the block so that the tasks are destroyed after Lock is released; their
    // destructors wait for their sessions.
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        std::lock_guard guard(Lock);
        MoveRun(TRunPhase::ShutDown);
        tasks = Tasks.TakeAll();
        for (auto& task : tasks)
            MoveTask(*task, TTaskState::Deleted);
        MainThreadQueue.clear();
    }
}

bool TCustomEngineComponent::LoadMediaLibraries(const std::string& folder, bool versioned) {
    if (!LoadLibraries(folder, versioned)) {
        LastError = LibraryError();
        return false;
    }
    InstallLogCallback();
    // The component's level is one higher than the libraries': a level of value 3 is passed on as
    // 2. SetVerbose gets the same shift.
    SetLibraryLogLevel(int(Level) - 1);
    return true;
}

// Before the libraries are loaded the level is only kept; LoadMediaLibraries hands it on later.
void TCustomEngineComponent::SetLogLevel(TLogLevel level) {
    Level = level;
    if (LibrariesLoaded())
        SetLibraryLogLevel(int(level) - 1);
}

// Anything up to 100, zero and negative values included, becomes 100 ms; 250 stays 250.
// PrepareStart reads the value, so a task already started keeps its old interval.
void TCustomEngineComponent::SetProgressInterval(int milliseconds) {
    Interval = milliseconds <= 100 ? 100 : milliseconds;
}

// Gives the new task's index, or -1 with the reason in LastError. Opening and adding are separate
// steps: OpenTask gets the settings it needs as arguments, and AddOpenedTask is the one that ties
// the task to the component.
int TCustomEngineComponent::CreateTask(const std::string& fileName, const TInputOptions* options) {
    return AddOpenedTask(OpenTask(TaskDefaults(), fileName, options));
}

int TCustomEngineComponent::CreateTask(const std::string& fileName, const TInputOptions* options,
                                       TOpenedInput opened) {
    return AddOpenedTask(OpenTask(TaskDefaults(), fileName, options, std::move(opened)));
}

TCustomEngineComponent::TOpenedTask TCustomEngineComponent::OpenTask(const TTaskDefaults& defaults,
                                                                     const std::string& fileName,
                                                                     const TInputOptions* options,
                                                                     TOpenedInput source) {
    TOpenedTask opened;
    auto task = std::make_unique<TFFmpeg>();
    TFFmpeg& t = *task;
    TCustomFFmpeg& session = t.Session();
    // Kept apart until the task is added: the component may be gone by then.
    auto log = std::make_shared<std::vector<std::pair<int, std::string>>>();
    // The handler shares ownership of the buffer, so the buffer lives as long as the session may
    // still write to it.
    session.LogHandler = [log](int level, const std::string& text) {
        log->emplace_back(level, text);
    };
    try {
        session.ResetSession();
        session.Config().SetVerbose(int(defaults.Level) - 1);
        session.Config().SetThreadCount(defaults.CodecThreads);
        session.SetPostHooks(defaults.Preview ? PostHookPreview : 0);
        if (options) {
            // Works on a copy, so the caller's options keep their empty name; a name already set
            // in them is left as it is.
            TInputOptions copy = *options;
            if (copy.FileName.empty())
                copy.FileName = fileName;
            ApplyInputOptions(t, copy);
        } else {
            ResetInputOptions(t.InputOptions);
        }
        if (session.OpenInputFile(fileName, std::move(source))) {
            // The file just opened is the session's last one, hence the count less one.
            t.Probe.AttachContext(session.InputFile(session.InputFileCount() - 1));
            opened.Task = std::move(task);
        } else {
            opened.Error = session.LastErrorText();
        }
    } catch (const std::exception& e) {
        opened.Error = e.what();
    }
    // A task that failed to open is freed here and not at the return, so that a line logged while
    // it closes is still in the buffer when the next step moves it out.
    if (!opened.Task)
        task.reset();
    opened.Log = std::move(*log);
    return opened;
}

int TCustomEngineComponent::AddOpenedTask(TOpenedTask opened) {
    // The lines kept while opening are replayed without a task, as it has no place in the list
    // yet.
    for (const auto& [level, text] : opened.Log)
        DoLog(nullptr, level, text);
    if (!opened.Task) {
        LastError = opened.Error;
        return -1;
    }
    // The handlers below capture this reference. It stays valid when the list grows or shrinks,
    // because the list holds pointers and the task itself never moves.
    TFFmpeg& t = *opened.Task;
    TCustomFFmpeg& session = t.Session();
    // The task's place is read under the component's lock: other tasks' deletion moves it.
    session.LogHandler = [this, &t](int level, const std::string& text) { DoLog(&t, level, text); };
    session.ProgressHandler = [this, &t](TCustomFFmpeg&, int frame, int fps, int ms, float quality,
                                         float bitRate, int64_t size, int total) {
        DoProgress(t, frame, fps, ms, quality, bitRate, size, total);
    };
    session.TerminateHandler = [this, &t](TCustomFFmpeg&) { DoTerminate(t); };
    // The handlers are in place before the task is listed, so whatever finds it in the list can
    // start it at once.
    std::lock_guard guard(Lock);
    return Tasks.Add(std::move(opened.Task));
}

bool TCustomEngineComponent::AssignTaskOutput(int index, const std::string& fileName,
                                              const TOutputOptions* options) {
    // Looked up before the try, so an index out of range throws to the caller, while a failure in
    // the options or in opening the file gives false and LastError.
    TFFmpeg& task = Tasks[index];
    try {
        if (options) {
            TOutputOptions copy = *options;
            if (copy.FileName.empty())
                copy.FileName = fileName;
            ApplyOutputOptions(task, copy);
        } else {
            ResetOutputOptions(task.OutputOptions);
        }
        if (!task.Session().OpenOutputFile(fileName)) {
            LastError = task.Session().LastErrorText();
            return false;
        }
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }
    return true;
}

// The task leaves the list first and is marked Deleted, which makes its later log, progress, hook
// and end events fall silent. Only then is its session waited for, and the task is freed at the
// end of the method.
void TCustomEngineComponent::DeleteTask(int index) {
    std::unique_ptr<TFFmpeg> task;
    {
        std::lock_guard guard(Lock);
        task = Tasks.Take(index);
        MoveTask(*task, TTaskState::Deleted);
        // The queue holds plain pointers, so the entry has to go before the task is freed.
        std::erase(MainThreadQueue, task.get());
    }
    // Outside the lock: a running task's end report takes it.
    task->Session().WaitForEnd();
    // A task that was only queued sends no end report, yet it may have been the last one the run
    // was waiting for.
    AdvanceRun();
}

void TCustomEngineComponent::DeleteAllTasks() {
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        std::lock_guard guard(Lock);
        tasks = Tasks.TakeAll();
        for (auto& task : tasks)
            MoveTask(*task, TTaskState::Deleted);
        MainThreadQueue.clear();
        LastError.clear();
        // With the hold lifted and the list empty, the AdvanceRun below can end a run that was
        // still on.
        RunMode = 0;
        RunHeld = false;
    }
    for (auto& task : tasks)
        task->Session().WaitForEnd();
    AdvanceRun();
}

// Moves the run on where no end report may do it: after a deletion or when a hold is lifted. The
// log list is cleared after Lock is released, as in DoTerminate.
void TCustomEngineComponent::AdvanceRun() {
    bool complete;
    {
        std::lock_guard guard(Lock);
        StartPending();
        complete = FinishRunIfComplete();
    }
    if (complete)
        ClearLogList();
}

bool TCustomEngineComponent::ReorderPending(const std::vector<int>& order) {
    std::lock_guard guard(Lock);
    // The whole order is checked before any rank is written, so a refused call changes nothing.
    // Tasks already running or ended cannot be moved.
    for (int index : order)
        if (index < 0 || index >= Tasks.Count() || Tasks[index].State == TTaskState::Claimed ||
            Tasks[index].State == TTaskState::Ended)
            return false;
    // Tasks the order leaves out keep the rank an earlier call gave them.
    for (size_t k = 0; k < order.size(); ++k)
        Tasks[order[k]].StartRank = int(k);
    return true;
}

void TCustomEngineComponent::RunTasks(int threads) {
    RunTasks(threads, nullptr);
}

void TCustomEngineComponent::RunTasks(int threads, const std::vector<int>& only) {
    RunTasks(threads, &only);
}

// A null list means every idle task. With threads above 0, that many tasks run at once on workers;
// with 0 or less they run one at a time on the main thread.
void TCustomEngineComponent::RunTasks(int threads, const std::vector<int>* only) {
    if (Phase == TRunPhase::ShutDown)
        return;
    // A run still on keeps its threads' pending lines.
    if (!RunOn())
        ClearLogList();
    bool complete;
    {
        std::lock_guard guard(Lock);
        if (Tasks.Count() == 0)
            return;
        // Taken over even while a run is on: a higher number lets the StartPending below start
        // more tasks at once, a lower one only holds back later starts.
        RunMode = threads;
        // A run still on takes the new tasks in; otherwise every task makes a new run.
        if (!RunOn())
            MoveRun(TRunPhase::Running);
        // Ended tasks stay as they are: a run passes them by.
        for (int i = 0; i < Tasks.Count(); ++i)
            if (Tasks[i].State == TTaskState::Idle &&
                (!only || std::find(only->begin(), only->end(), i) != only->end())) {
                MoveTask(Tasks[i], TTaskState::Queued);
                // Asked once, as the task is queued; StartPending relies on the answer in each
                // later pass.
                Tasks[i].Alone = Tasks[i].Session().EncodesAlone();
            }
        StartPending();
        // When no task was idle and none is unfinished, the run ends right here, with its end
        // report, unless it is held.
        complete = FinishRunIfComplete();
    }
    if (complete)
        ClearLogList();
    // Without a dispatcher, main-thread tasks run here one after another.
    if (RunMode <= 0 && !Dispatcher && !DrainingQueue) {
        // A handler called from the loop may call RunTasks again. The flag keeps that call from
        // draining the queue inside a running conversion; the outer loop takes the tasks it adds.
        DrainingQueue = true;
        while (true) {
            TFFmpeg* task;
            {
                std::lock_guard guard(Lock);
                if (MainThreadQueue.empty())
                    break;
                task = MainThreadQueue.front();
                MainThreadQueue.pop_front();
            }
            // Called without Lock, as it lasts for the whole conversion. The end report inside it
            // calls StartPending, which queues the next task for this loop.
            RunOnMainThread(task);
        }
        DrainingQueue = false;
    }
}

// Fills the free slots with queued tasks; callers hold Lock. A first pass counts what is running
// and what is left, a second starts tasks in rank order. Outside the Running phase it does
// nothing, so a stopping run starts no more.
void TCustomEngineComponent::StartPending() {
    if (Phase != TRunPhase::Running)
        return;
    const int limit = RunMode > 0 ? RunMode : 1;
    // Tasks whose encoder runs alone go one at a time; the others run beside them.
    int active = 0, unfinished = 0, unfinishedAlone = 0;
    bool aloneActive = false;
    for (int i = 0; i < Tasks.Count(); ++i) {
        const TFFmpeg& task = Tasks[i];
        const bool claimed = task.State == TTaskState::Claimed;
        active += claimed;
        aloneActive |= claimed && task.Alone;
        if (claimed || task.State == TTaskState::Queued) {
            ++unfinished;
            unfinishedAlone += task.Alone;
        }
    }
    // The most tasks that can be at work together, counting all that run alone as one. With 5
    // unfinished, 3 of them alone, it is 5 - 3 + 1 = 3, so with 8 threads allowed the cores are
    // shared by 3 and not by 8.
    const int together = unfinished - unfinishedAlone + (unfinishedAlone > 0);
    // In the order asked for (ReorderPending), else by index.
    std::vector<int> order;
    for (int i = 0; i < Tasks.Count(); ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        // Tasks without a rank come after the ranked ones, by index. With 4 tasks and the order
        // {2, 0}, tasks 2 and 0 rank 0 and 1, tasks 1 and 3 rank 4 + 1 = 5 and 4 + 3 = 7, so they
        // start as 2, 0, 1, 3. The stable sort settles equal ranks by index.
        auto rank = [this](int i) {
            return Tasks[i].StartRank >= 0 ? Tasks[i].StartRank : Tasks.Count() + i;
        };
        return rank(a) < rank(b);
    });
    for (size_t k = 0; k < order.size() && active < limit; ++k) {
        TFFmpeg& task = Tasks[order[k]];
        if (task.State != TTaskState::Queued)
            continue;
        // Passed over without using up a slot, so tasks behind it can still start. It is looked at
        // again in the next pass, such as the one after a task's end.
        if (task.Alone && aloneActive)
            continue;
        // Claimed before it is started, so that no other pass can start it a second time. It fills
        // its slot until DoTerminate makes it Ended.
        MoveTask(task, TTaskState::Claimed);
        aloneActive |= task.Alone;
        ++active;
        // Stopped before it started: its end report is on its way.
        if (task.Session().RunState() != TCustomFFmpeg::TRunState::Idle)
            continue;
        if (RunMode > 0) {
            if (RunMode > 1)
                task.Session().Config().ShareCores(std::min(RunMode, together));
            StartWorker(task);
        } else if (Dispatcher) {
            // The call comes later, when the task may be gone, so RunOnMainThread checks the
            // pointer against the list before using it.
            TFFmpeg* queued = &task;
            Dispatcher(std::chrono::milliseconds(100), [this, queued] { RunOnMainThread(queued); });
        } else {
            // Left for the loop in RunTasks.
            MainThreadQueue.push_back(&task);
        }
    }
}

// Interval and log level are read at the start of the run, so changes made after the task was
// created still count.
void TCustomEngineComponent::PrepareStart(TFFmpeg& task) {
    // Widened before the multiplication: in int, an interval above 2,147,483 ms would overflow.
    task.Session().ReportInterval = int64_t(Interval) * 1000;
    task.Session().Config().SetVerbose(int(Level) - 1);
}

void TCustomEngineComponent::StartWorker(TFFmpeg& task) {
    PrepareStart(task);
    // Creating the worker is all that happens here; the conversion runs on it.
    TFFmpegThread* worker = task.Session().StartRun(true, ThreadPriority);
    // Set before the worker is resumed, so that RouteLibraryLine can tell whose lines they are
    // from the first one on. Without a worker the id is empty and matches no running thread.
    task.ThreadID = worker ? worker->Id() : std::thread::id();
    if (worker)
        worker->Resume();
}

void TCustomEngineComponent::RunOnMainThread(TFFmpeg* queued) {
    {
        std::lock_guard guard(Lock);
        // It may have been deleted since it was queued.
        bool listed = false;
        // Only addresses are compared, so a pointer to a freed task is never followed.
        for (int i = 0; i < Tasks.Count() && !listed; ++i)
            listed = &Tasks[i] == queued;
        if (!listed || Phase == TRunPhase::ShutDown)
            return;
        PrepareStart(*queued);
        queued->ThreadID = std::this_thread::get_id();
    }
    // The whole conversion, and its end report, which queues the next task.
    queued->Session().StartRun(false, ThreadPriority);
}

// An illegal move stops a build with asserts on; otherwise the state stays as it was and a line is
// logged without a task. Callers hold Lock, or the state could change between the check and the
// move.
void TCustomEngineComponent::MoveTask(TFFmpeg& task, TTaskState to) {
    if (LegalTaskMove(task.State, to)) {
        task.State = to;
        return;
    }
    assert(!"illegal task move");
    DoLog(nullptr, 0,
          FormatText("Task %d cannot go from %s to %s", task.Index, TaskStateName(task.State),
                     TaskStateName(to)));
}

void TCustomEngineComponent::MoveRun(TRunPhase to) {
    // Asking for the present phase is no error: a second StopAll asks for Stopping while the run
    // is already stopping.
    if (to == Phase)
        return;
    if (LegalRunMove(Phase, to)) {
        Phase = to;
        return;
    }
    assert(!"illegal run move");
    DoLog(nullptr, 0,
          FormatText("The run cannot go from %s to %s", RunPhaseName(Phase), RunPhaseName(to)));
}

// While held, a run whose tasks have all ended stays on and can take in tasks added later. Lifting
// the hold has to check for the end itself, since the last end report may have come and gone.
void TCustomEngineComponent::HoldRun(bool held) {
    {
        std::lock_guard guard(Lock);
        RunHeld = held;
    }
    if (!held)
        AdvanceRun();
}

// Callers hold Lock, and on true they call ClearLogList once they have released it. Idle tasks,
// such as those left out of RunTasks's list, do not keep a run from ending.
bool TCustomEngineComponent::FinishRunIfComplete() {
    if (!RunOn() || RunHeld)
        return false;
    for (int i = 0; i < Tasks.Count(); ++i)
        if (Tasks[i].State == TTaskState::Queued || Tasks[i].State == TTaskState::Claimed)
            return false;
    // The phase and the tasks are settled before the handler is called, so a handler that calls
    // RunTasks begins a new run and does not join the one just over.
    MoveRun(TRunPhase::None);
    for (int i = 0; i < Tasks.Count(); ++i)
        if (Tasks[i].State == TTaskState::Ended)
            MoveTask(Tasks[i], TTaskState::Done);
    // Index -1 marks the end of the run, not of a task.
    if (OnTerminate)
        OnTerminate(-1, true, false, "");
    return true;
}

void TCustomEngineComponent::StopAll() {
    std::lock_guard guard(Lock);
    // Tasks in this queue are Claimed but not started; the stop below ends them through their
    // sessions.
    MainThreadQueue.clear();
    // Nothing more is coming to a stopped run.
    RunHeld = false;
    // Every task the stop ends belongs to the run, so that its end comes before the run's;
    // a stop outside a run makes a run of them.
    bool ending = false;
    for (int i = 0; i < Tasks.Count(); ++i) {
        TFFmpeg& task = Tasks[i];
        if (task.State == TTaskState::Idle || task.State == TTaskState::Queued) {
            // An end report moves a task from Claimed to Ended, so one that never ran must be
            // Claimed first.
            MoveTask(task, TTaskState::Claimed);
            task.Alone = false;
        }
        ending |= task.State == TTaskState::Claimed;
    }
    // With no run on and no task to end, the phase stays as it is.
    if (ending || RunOn())
        MoveRun(TRunPhase::Stopping);
    // Sessions are stopped only after every state and the phase are set. An end report that comes
    // at once then finds the run Stopping, starts nothing, and cannot end the run while another
    // task is still Claimed.
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].Session().StopOrFinish();
}

void TCustomEngineComponent::PauseAll() {
    std::lock_guard guard(Lock);
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].Session().PauseRun();
}

void TCustomEngineComponent::ResumeAll() {
    std::lock_guard guard(Lock);
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].Session().ResumeRun();
}

// Hook handlers are swapped under their own lock, which calls hold shared: setting one waits
// for the calls in flight, so a cleared handler is never running afterwards.
void TCustomEngineComponent::SetOnBeforeHook(TBeforeHookEvent handler) {
    // Must not be called from within a hook handler: the thread would wait for the shared lock it
    // holds itself.
    std::unique_lock guard(HookLock);
    OnBeforeHook = std::move(handler);
}

void TCustomEngineComponent::SetOnCustomHook(TCustomHookEvent handler) {
    std::unique_lock guard(HookLock);
    OnCustomHook = std::move(handler);
}

// The log, progress and end handlers are called with Lock held, so once a setter returns, the old
// handler is no longer running on another thread.
void TCustomEngineComponent::SetOnLog(TLogEvent handler) {
    std::lock_guard guard(Lock);
    OnLog = std::move(handler);
}

void TCustomEngineComponent::SetOnProgress(TProgressEvent handler) {
    std::lock_guard guard(Lock);
    OnProgress = std::move(handler);
}

void TCustomEngineComponent::SetOnTerminate(TTerminateEvent handler) {
    std::lock_guard guard(Lock);
    OnTerminate = std::move(handler);
}

void TCustomEngineComponent::SetMainThreadDispatcher(TMainThreadDispatcher dispatcher) {
    std::lock_guard guard(Lock);
    Dispatcher = std::move(dispatcher);
}

void TCustomEngineComponent::RouteLibraryLine(std::thread::id thread, int engineLevel,
                                              const std::string& line) {
    std::lock_guard guard(Lock);
    TFFmpeg* task = nullptr;
    // A task is known by the thread of its conversion or of its encoding. A line from another
    // thread is passed on without a task.
    for (int i = 0; i < Tasks.Count() && !task; ++i)
        if (Tasks[i].ThreadID.load() == thread || Tasks[i].Session().EncodeThreadId() == thread)
            task = &Tasks[i];
    // DoLog takes Lock again while it is held here, so Lock has to be a recursive mutex; a plain
    // one would block for good.
    DoLog(task, engineLevel, line);
}

// Read afresh for each event, because deleting an earlier task shifts the index.
int TCustomEngineComponent::LiveIndex(const TFFmpeg& task) {
    std::lock_guard guard(Lock);
    return task.State == TTaskState::Deleted ? -1 : task.Index;
}

void TCustomEngineComponent::DoBeforeHook(TFFmpeg& task, int64_t pts, THookAction& action) {
    // Held shared, so the hooks of several tasks can run at the same time and a handler must allow
    // for that. Lock is taken only for the index, which keeps a slow hook from holding up other
    // tasks' events.
    std::shared_lock guard(HookLock);
    const int index = LiveIndex(task);
    if (OnBeforeHook && index >= 0)
        OnBeforeHook(index, pts, action);
}

void TCustomEngineComponent::DoCustomHook(TFFmpeg& task, TBitmap24& bitmap, int frameNumber,
                                          int64_t pts, bool& update, bool& stop) {
    std::shared_lock guard(HookLock);
    const int index = LiveIndex(task);
    if (OnCustomHook && index >= 0)
        OnCustomHook(index, bitmap, frameNumber, pts, update, stop);
}

void TCustomEngineComponent::DoLog(TFFmpeg* task, int level, const std::string& text) {
    std::lock_guard guard(Lock);
    if (task && task->State == TTaskState::Deleted)
        return;
    if (OnLog)
        OnLog(task ? task->Index : -1, ToLogLevel(level), text);
}

void TCustomEngineComponent::DoProgress(TFFmpeg& task, int frameNumber, int fps, int currentMs,
                                        float quality, float bitRate, int64_t currentSize,
                                        int totalMs) {
    std::lock_guard guard(Lock);
    if (OnProgress && task.State != TTaskState::Deleted)
        OnProgress(task.Index, frameNumber, fps, currentMs, quality, bitRate, currentSize, totalMs);
}

// Runs for each session's end and hands on its slot. The order matters: the task becomes Ended and
// is reported, then waiting tasks start, and the run's own end comes last. A deleted task gets no
// report, but its end still lets the next one start.
void TCustomEngineComponent::DoTerminate(TFFmpeg& task) {
    bool complete;
    {
        std::lock_guard guard(Lock);
        const bool listed = task.State != TTaskState::Deleted;
        if (listed)
            MoveTask(task, TTaskState::Ended);
        if (OnTerminate && listed)
            OnTerminate(task.Index, task.Session().Finished(), task.Session().ErrorOccurred(),
                        task.Session().ErrorMessage());
        StartPending();
        complete = FinishRunIfComplete();
    }
    // Outside the component's lock: a library thread may hold the routing lock and wait
    // for ours.
    if (complete)
        ClearLogList();
}

} // namespace tessaly
