// The engine component: tasks, runs, events.
#include "engine/EngineComponent.h"

#include "media/TextFormat.h"

#include <stdexcept>

namespace tessaly {

TFFmpeg::~TFFmpeg() {
    // The run must be over before the probe lets go of the input it looks at.
    WaitForEnd();
    Probe.Close();
}

TFFmpeg& TFFmpegList::operator[](int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range(FormatText("List index out of bounds (%d)", index));
    return *Items[size_t(index)];
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
    task->Index = Count();
    Items.push_back(std::move(task));
    return Count() - 1;
}

void TFFmpegList::Delete(int index) {
    (void)(*this)[index];
    Items.erase(Items.begin() + index);
    for (int i = index; i < Count(); ++i)
        Items[size_t(i)]->Index = i;
}

void TFFmpegList::Clear() {
    Items.clear();
}

TCustomEngineComponent::TCustomEngineComponent() {
    AddLogTarget(this);
}

TCustomEngineComponent::~TCustomEngineComponent() {
    // Library lines no longer reach a component on its way out.
    RemoveLogTarget(this);
    // Every task ends (and reports it) before it is freed: stop makes that quick.
    StopAll();
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].WaitForEnd();
    Tasks.Clear();
    std::lock_guard guard(Lock);
}

bool TCustomEngineComponent::LoadMediaLibraries(const std::string& folder, bool versioned) {
    if (!LoadLibraries(folder, versioned)) {
        LastError = LibraryError();
        return false;
    }
    InstallLogCallback();
    SetLibraryLogLevel(int(Level) - 1);
    return true;
}

void TCustomEngineComponent::SetLogLevel(TLogLevel level) {
    Level = level;
    if (LibrariesLoaded())
        SetLibraryLogLevel(int(level) - 1);
}

void TCustomEngineComponent::SetProgressInterval(int milliseconds) {
    Interval = milliseconds <= 100 ? 100 : milliseconds;
}

int TCustomEngineComponent::CreateTask(const std::string& fileName, const TInputOptions* options) {
    auto task = std::make_unique<TFFmpeg>();
    TFFmpeg& t = *task;
    t.LogHandler = [this, &t](int level, const std::string& text) {
        DoLog(t.Index >= 0 ? &t : nullptr, level, text);
    };
    try {
        t.ResetSession();
        t.SetVerbose(int(Level) - 1);
        t.SetThreadCount(CodecThreads);
        t.SetPostHooks(PreviewFlag ? 1 : 0);
        if (options) {
            TInputOptions copy = *options;
            if (copy.FileName.empty())
                copy.FileName = fileName;
            ApplyInputOptions(t, copy);
        } else {
            ResetInputOptions(t.InputOptions);
        }
        if (!t.OpenInputFile(fileName)) {
            t.LogHandler = nullptr;
            LastError = t.LastErrorText();
            return -1;
        }
        t.Probe.AttachContext(t.InputFile(t.InputFileCount() - 1));
        t.ProgressHandler = [this](TCustomFFmpeg& s, int frame, int fps, int ms, float quality,
                                   float bitRate, int64_t size, int total) {
            DoProgress(static_cast<TFFmpeg&>(s), frame, fps, ms, quality, bitRate, size, total);
        };
        t.TerminateHandler = [this](TCustomFFmpeg& s) { DoTerminate(&static_cast<TFFmpeg&>(s)); };
    } catch (const std::exception& e) {
        t.LogHandler = nullptr;
        LastError = e.what();
        return -1;
    }
    return Tasks.Add(std::move(task));
}

bool TCustomEngineComponent::AssignTaskOutput(int index, const std::string& fileName,
                                              const TOutputOptions* options) {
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
        if (!task.OpenOutputFile(fileName)) {
            LastError = task.LastErrorText();
            return false;
        }
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }
    return true;
}

void TCustomEngineComponent::DeleteTask(int index) {
    Tasks.Delete(index);
}

void TCustomEngineComponent::DeleteAllTasks() {
    Tasks.Clear();
    Counted.clear();
    FinishedCount = 0;
    LastError.clear();
    RunMode = 0;
}

void TCustomEngineComponent::RunTasks(int threads) {
    ClearLogList();
    {
        std::lock_guard guard(Lock);
        NextTaskIndex = 0;
        FinishedCount = 0;
        RunMode = threads;
        RemainingCount = Tasks.Count();
        Counted.assign(size_t(Tasks.Count()), false);
        RunEndReported = false;
        int n = threads;
        do {
            StartNextTask();
            --n;
        } while (RemainingCount > 0 && n > 0);
    }
    // Without a dispatcher, main-thread tasks run here one after another.
    if (RunMode <= 0 && !Dispatcher && !DrainingQueue) {
        DrainingQueue = true;
        while (true) {
            int index;
            {
                std::lock_guard guard(Lock);
                if (MainThreadQueue.empty())
                    break;
                index = MainThreadQueue.front();
                MainThreadQueue.pop_front();
            }
            StartTask(index);
        }
        DrainingQueue = false;
    }
}

void TCustomEngineComponent::StartNextTask() {
    std::lock_guard guard(Lock);
    if (RemainingCount <= 0)
        return;
    --RemainingCount;
    const int index = NextTaskIndex++;
    if (RunMode > 0)
        StartTask(index);
    else if (Dispatcher)
        Dispatcher(std::chrono::milliseconds(100), [this, index] { StartTask(index); });
    else
        MainThreadQueue.push_back(index);
}

void TCustomEngineComponent::StartTask(int index) {
    if (index < 0 || index >= Tasks.Count())
        return;
    TFFmpeg& task = Tasks[index];
    task.ReportInterval = int64_t(Interval) * 1000;
    task.SetVerbose(int(Level) - 1);
    // A task whose end was reported before this run (stopped before it started) reports
    // nothing again; it still counts, so that the run reaches its end. One whose end is on
    // its way counts when its report arrives, which keeps every task event before the run's.
    {
        std::unique_lock guard(Lock);
        if (task.EndReported) {
            const bool allDone = CountEnded(task);
            guard.unlock();
            if (allDone)
                ClearLogList();
            return;
        }
        if (task.Terminated() || task.EndPending())
            return;
        if (RunMode > 1)
            task.ShareCores(std::min(RunMode, Tasks.Count() - FinishedCount));
    }
    if (RunMode > 0) {
        TFFmpegThread* worker = task.StartRun(true, ThreadPriority);
        task.ThreadID = worker ? worker->Id() : std::thread::id();
        if (worker)
            worker->Resume();
    } else {
        task.ThreadID = std::this_thread::get_id();
        task.StartRun(false, ThreadPriority);
    }
}

bool TCustomEngineComponent::CountEnded(TFFmpeg& task) {
    // Tasks stopped outside a run count too: the list may have grown since the last run.
    if (Counted.size() < size_t(Tasks.Count()))
        Counted.resize(size_t(Tasks.Count()), false);
    if (task.Index >= 0 && size_t(task.Index) < Counted.size() && !Counted[size_t(task.Index)]) {
        Counted[size_t(task.Index)] = true;
        ++FinishedCount;
    }
    if (RemainingCount > 0) {
        StartNextTask();
        return false;
    }
    if (RunEndReported || FinishedCount < Tasks.Count())
        return false;
    RunEndReported = true;
    if (OnTerminate)
        OnTerminate(-1, true, false, "");
    return true;
}

void TCustomEngineComponent::StopAll() {
    std::lock_guard guard(Lock);
    RemainingCount = 0;
    MainThreadQueue.clear();
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].StopOrFinish();
}

void TCustomEngineComponent::PauseAll() {
    std::lock_guard guard(Lock);
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].PauseRun();
}

void TCustomEngineComponent::ResumeAll() {
    std::lock_guard guard(Lock);
    for (int i = 0; i < Tasks.Count(); ++i)
        Tasks[i].ResumeRun();
}

void TCustomEngineComponent::SetOnBeforeHook(TBeforeHookEvent handler) {
    std::lock_guard guard(Lock);
    OnBeforeHook = std::move(handler);
}

void TCustomEngineComponent::SetOnCustomHook(TCustomHookEvent handler) {
    std::lock_guard guard(Lock);
    OnCustomHook = std::move(handler);
}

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
    for (int i = 0; i < Tasks.Count() && !task; ++i)
        if (Tasks[i].ThreadID.load() == thread)
            task = &Tasks[i];
    DoLog(task, engineLevel, line);
}

void TCustomEngineComponent::DoBeforeHook(TFFmpeg& task, int64_t pts, THookAction& action) {
    TBeforeHookEvent handler;
    {
        std::lock_guard guard(Lock);
        handler = OnBeforeHook;
    }
    if (handler)
        handler(task.Index, pts, action);
}

void TCustomEngineComponent::DoCustomHook(TFFmpeg& task, TBitmap24& bitmap, int frameNumber,
                                          int64_t pts, bool& update, bool& stop) {
    TCustomHookEvent handler;
    {
        std::lock_guard guard(Lock);
        handler = OnCustomHook;
    }
    if (handler)
        handler(task.Index, bitmap, frameNumber, pts, update, stop);
}

void TCustomEngineComponent::DoLog(TFFmpeg* task, int level, const std::string& text) {
    std::lock_guard guard(Lock);
    if (OnLog)
        OnLog(task ? task->Index : -1, ToLogLevel(level), text);
}

void TCustomEngineComponent::DoProgress(TFFmpeg& task, int frameNumber, int fps, int currentMs,
                                        float quality, float bitRate, int64_t currentSize,
                                        int totalMs) {
    std::lock_guard guard(Lock);
    if (OnProgress)
        OnProgress(task.Index, frameNumber, fps, currentMs, quality, bitRate, currentSize, totalMs);
}

void TCustomEngineComponent::DoTerminate(TFFmpeg* task) {
    bool allDone = false;
    {
        std::lock_guard guard(Lock);
        if (!task) {
            allDone = true;
            if (OnTerminate)
                OnTerminate(-1, true, false, "");
        } else {
            task->EndReported = true;
            if (OnTerminate)
                OnTerminate(task->Index, task->Finished(), task->ErrorOccurred(),
                            task->ErrorMessage());
            allDone = CountEnded(*task);
        }
    }
    // Outside the component's lock: a library thread may hold the routing lock and wait
    // for ours.
    if (allDone)
        ClearLogList();
}

} // namespace tessaly
