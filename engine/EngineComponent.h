// The engine component: the task list, running tasks on worker threads or the main thread,
// and the events through which an application follows them. No toolkit here: the main
// thread's timer comes from a dispatcher the application installs.
#pragma once

#include "engine/FFmpeg.h"
#include "engine/LogRouting.h"
#include "media/AVProbe.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {

// Describes a task's source; -1 and empty mean "not set".
struct TInputOptions {
    std::string FileName;
    std::string FileFormat;
    int StartTime = -1; // ms
    int ProgramID = -1;
    std::string ExtOptions; // name=value lines
};

// Describes a task's target; -1 and empty mean "not set".
struct TOutputOptions {
    std::string FileName;
    std::string FileExt;
    std::string FileFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    std::string AudioCodec;
    bool DisableAudio = false;
    int AudioVolume = -1;
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int AudioSync = 0;
    std::string AudioTag;
    std::string VideoCodec;
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string FrameAspect;
    int CropTop = -1, CropBottom = -1, CropLeft = -1, CropRight = -1;
    int PadTop = -1, PadBottom = -1, PadLeft = -1, PadRight = -1;
    int PadColor = 0; // 0x00BBGGRR
    int GOPSize = -1;
    int VideoBitrate = -1;
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitrateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSync = -1;
    std::string VideoTag;
    std::string VideoFilters;
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;
    std::string SubtitleCodec; // "copy", "mov_text", "ass", "srt"...; empty: the container's
    bool CopyTimestamps = false;
    int RecordingTime = -1;  // ms
    double Timestamp = -1.0; // days since 1899-12-30, local time; 0 = now
    int Year = -1;
    int Track = -1;
    std::string Title, Author, Copyright, Comment, Album; // at most 511 bytes each
    std::string Genre;                                    // at most 31 bytes
    int Target = 0;                                       // 0 none, 1 vcd, 2 svcd, 3 dvd
    int TargetNorm = 0;                                   // 0 auto, 1 pal, 2 ntsc
    int TargetFallbackNorm = 1;                           // 1 pal, otherwise ntsc
    bool CustomHook = false;
    bool BeforeHook = false;
    std::string HookTimeRanges; // "start-stop, ..." in ms
    std::string ExtOptions;
    // Source streams to keep, in order, each with its language and title; empty: the usual
    // choice of one stream of each kind. Codec empty: the codec asked for the stream's kind.
    struct TKeptStream {
        int Index = -1; // in the input file
        std::string Codec;
        bool operator==(const TKeptStream&) const = default;
    };
    std::vector<TKeptStream> KeepStreams;
    // A libavfilter chain for the sound ("loudnorm=..."); empty: none.
    std::string AudioFilters;
    // A stopped or failed conversion's unfinished file is kept as NAME.partial.EXT; else removed.
    bool KeepPartial = true;
};

void ResetInputOptions(TInputOptions& options);
void ResetOutputOptions(TOutputOptions& options);

// "a-b, c-d" in milliseconds → kept (start, stop) pairs in microseconds.
std::vector<std::pair<int64_t, int64_t>> ParseHookTimeRanges(const std::string& text);
// Days since 1899-12-30 in local standard time → seconds since 1970 (UTC); 0 means now.
int64_t TimestampSeconds(double localDays);

using TConvertPriority = TThreadPriority; // tpIdle .. tpNormal

// Where a task is between the component's list and its end. Changed only by the component,
// under its lock, through MoveTask, on whichever thread holds it: an end report moves its own
// task and may start the next or end the run.
enum class TTaskState : uint8_t {
    Idle,    // listed, in no run
    Queued,  // a member of the active run, not started yet
    Claimed, // started, handed to the main thread, or stopped: its end report is owed
    Ended,   // has reported its end; its run's end has not been raised yet
    Done,    // has reported its end, and that run is over: later runs pass it by
    Deleted, // out of the list: raises no more events
};
const char* TaskStateName(TTaskState state);
// Whether a task may go from one state to the other (staying is no move).
bool LegalTaskMove(TTaskState from, TTaskState to);

// The component's side of a run, beside its tasks' states: a run's end is owed (Running,
// Stopping: start nothing more in it), or none is, or the component has shut down for good.
enum class TRunPhase : uint8_t { None, Running, Stopping, ShutDown };
const char* RunPhaseName(TRunPhase phase);
bool LegalRunMove(TRunPhase from, TRunPhase to);

// One task: its session, its place in the list and the records that made it.
class TFFmpeg {
    // Declared first, so that it goes last: the probe looks at what it opened.
    TCustomFFmpeg OwnSession;

public:
    TFFmpeg() = default;
    ~TFFmpeg();
    TFFmpeg(const TFFmpeg&) = delete;
    TFFmpeg& operator=(const TFFmpeg&) = delete;
    // The conversion: its options, files, run and report.
    TCustomFFmpeg& Session() { return OwnSession; }
    const TCustomFFmpeg& Session() const { return OwnSession; }
    int Index = -1;
    std::atomic<std::thread::id> ThreadID{};
    TInputOptions InputOptions;
    TOutputOptions OutputOptions;
    TAVProbe Probe;
    // Its place among the tasks a run has not started yet; -1: its index's.
    int StartRank = -1;

private:
    friend class TCustomEngineComponent;
    TTaskState State = TTaskState::Idle;
    // Its session encodes alone (taken when it is queued; a stop that claims it, so that it
    // never runs, clears it).
    bool Alone = false;
};

// Owned tasks; every task's Index is its position.
class TFFmpegList {
public:
    int Count() const { return static_cast<int>(Items.size()); }
    TFFmpeg& operator[](int index) const;
    int Add(std::unique_ptr<TFFmpeg> task);
    // Takes a task out of the list; the others move up.
    std::unique_ptr<TFFmpeg> Take(int index);
    std::vector<std::unique_ptr<TFFmpeg>> TakeAll();

private:
    std::vector<std::unique_ptr<TFFmpeg>> Items;
};

using TBeforeHookEvent = std::function<void(int AIndex, int64_t APTS, THookAction& AHookAction)>;
using TCustomHookEvent = std::function<void(int AIndex, TBitmap24& ABitmap, int AFrameNumber,
                                            int64_t APTS, bool& AUpdate, bool& AStopHook)>;
using TLogEvent = std::function<void(int AIndex, TLogLevel ALogLevel, const std::string& AMsg)>;
using TProgressEvent =
    std::function<void(int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                       float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration)>;
using TTerminateEvent =
    std::function<void(int AIndex, bool AFinished, bool AException, const std::string& AMessage)>;
// Runs work on the main thread after the delay; the application installs one.
using TMainThreadDispatcher =
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

// Threads and locks. Events are raised on the thread that produced them: a task's worker, the
// reporter of a task stopped before it started, the main thread for main-thread runs, or a
// library's own thread for its log lines. Every lock, in the only order they are taken (a lock
// is never taken while one further down the list is held):
//   1. the component's HookLock (shared by hook calls, exclusive to set a handler);
//   2. CodecLock() (process-wide, around opening, probing and freeing codecs: the libraries
//      log from inside, so it comes before the routing);
//   3. log routing's lock (process-wide, engine/LogRouting.cpp; held while a line is routed);
//   4. the component's Lock (re-entrant; guards the list, the tasks' states, the run's phase,
//      the main-thread queue and the event handlers but the hooks');
//   5. a session's PauseLock.
// Leaves, under which nothing else is taken: PreviewLock() (process-wide; only the
// previewer's own lock, media/Previewer.cpp, inside it), a worker's start gate
// (TFFmpegThread::Lock), the encode stage's queue lock (TStage::Lock; released while its
// thread works or pauses), the alone encoders' lock (engine/AloneEncoders.cpp), the input
// guard's locks (TInputGuard's and its opening's), the hook
// modules' lock (THookModules) and a bitmap's canvas lock (TBitmap24::CanvasLock).
// So nothing that takes the routing lock (ClearLogList, adding or removing a log target) and no
// library call that may log runs while the component's lock is held, a session never waits for
// the component while holding its pause lock, and no thread is joined under the component's
// lock (a task's reporter takes it): StopOrFinish under it only starts a reporter, keeping an
// earlier one to be joined by WaitForEnd, and tasks are freed after the lock is released.
// Tasks are started under the component's lock (that only creates their worker); their
// conversions run outside it.
//
// A task's life is its TTaskState, changed only through MoveTask: Idle in the list; Queued by
// RunTasks; Claimed when the run starts it or a stop ends it before its start; Ended by its
// end report; Done when its run ends; Deleted when taken out of the list, from any state.
// A run is every task of the list when RunTasks is called (and those added to it by another
// RunTasks before it ends). It ends when each of them has reported its end, whatever stopped,
// paused, resumed or deleted them meanwhile: then OnTerminate is raised once with index -1.
// A stop outside a run makes a run of the tasks it ends.
//
// The owner that derives last calls Shutdown() in its destructor, before its own part goes:
// tasks still running call the virtual Do* handlers until then.
class TCustomEngineComponent : public TLogTarget {
public:
    TCustomEngineComponent();
    ~TCustomEngineComponent() override;
    // Stops every task, waits for their ends (the run's end event included) and frees them;
    // library lines stop reaching the component. Idempotent.
    void Shutdown();
    TCustomEngineComponent(const TCustomEngineComponent&) = delete;
    TCustomEngineComponent& operator=(const TCustomEngineComponent&) = delete;

    bool LoadMediaLibraries(const std::string& folder, bool versioned);
    void SetLogLevel(TLogLevel level);
    TLogLevel LogLevel() const { return Level; }
    void SetProgressInterval(int milliseconds);
    int ProgressInterval() const { return Interval; }
    TConvertPriority ThreadPriority = tpNormal;
    // Codec threads of each new task: 1 as the classic engine, 0 = as many as the machine has
    // (shared out when several tasks run at once).
    int CodecThreads = 1;
    void SetPreview(bool on) { PreviewFlag = on; }

    // The index of the new task, or -1 with LastErrorText().
    int CreateTask(const std::string& fileName, const TInputOptions* options);
    // As above, the task's session taking the source already opened and read (see
    // TCustomFFmpeg::OpenInputFile) instead of opening it again.
    int CreateTask(const std::string& fileName, const TInputOptions* options, TOpenedInput opened);
    // What a new task takes from the component, read where the component is used.
    struct TTaskDefaults {
        TLogLevel Level = llInfo;
        int CodecThreads = 1;
        bool Preview = false;
    };
    TTaskDefaults TaskDefaults() const { return {Level, CodecThreads, PreviewFlag}; }
    // A task whose source is open, not yet in the list.
    struct TOpenedTask {
        std::unique_ptr<TFFmpeg> Task; // null when the source could not be opened
        std::string Error;
        // What the task logged while opening: raised when it is added.
        std::vector<std::pair<int, std::string>> Log;
    };
    // Opens a task's source without the component, so on any thread: a slow or hung file
    // system holds only the caller. What it returns is added with AddOpenedTask, or dropped.
    static TOpenedTask OpenTask(const TTaskDefaults& defaults, const std::string& fileName,
                                const TInputOptions* options, TOpenedInput opened = {});
    // As CreateTask, for a task OpenTask made: its index, or -1 with LastErrorText().
    int AddOpenedTask(TOpenedTask opened);
    // False with LastErrorText(); an index outside the list raises std::out_of_range.
    bool AssignTaskOutput(int index, const std::string& fileName, const TOutputOptions* options);
    void DeleteTask(int index);
    void DeleteAllTasks();
    TFFmpeg& GetTask(int index) { return Tasks[index]; }
    int TaskCount() const { return Tasks.Count(); }
    // threads >= 1: that many tasks at once on worker threads; <= 0: one after another on
    // the main thread (through the dispatcher, or on the caller's thread without one).
    void RunTasks(int threads);
    // As above, with only these of the idle tasks (the others stay out of the run).
    void RunTasks(int threads, const std::vector<int>& only);
    // While held, a run whose tasks have all ended stays on: its owner makes the next tasks
    // as earlier ones end and hands them to RunTasks. Released (or by a stop), the run ends
    // when nothing of it is left.
    void HoldRun(bool held);
    // The tasks of these indexes, none started yet, start in this order, before the others;
    // false (and nothing changed) when one has started or is no task.
    bool ReorderPending(const std::vector<int>& order);
    void StopAll();
    void PauseAll();
    void ResumeAll();

    const std::string& LastErrorText() const { return LastError; }
    TAVProbe& Probe() { return OwnProbe; }

    // Events are raised on the thread that produced them; log, progress and terminate under
    // the component's lock, hooks under a lock of their own (taken before the component's
    // when a hook handler calls in). Setting any of them waits for its calls in flight, so
    // set hooks from outside the component's events.
    void SetOnBeforeHook(TBeforeHookEvent handler);
    void SetOnCustomHook(TCustomHookEvent handler);
    void SetOnLog(TLogEvent handler);
    void SetOnProgress(TProgressEvent handler);
    void SetOnTerminate(TTerminateEvent handler);
    void SetMainThreadDispatcher(TMainThreadDispatcher dispatcher);

    void RouteLibraryLine(std::thread::id thread, int engineLevel,
                          const std::string& line) override;

protected:
    virtual void DoBeforeHook(TFFmpeg& task, int64_t pts, THookAction& action);
    virtual void DoCustomHook(TFFmpeg& task, TBitmap24& bitmap, int frameNumber, int64_t pts,
                              bool& update, bool& stop);
    virtual void DoLog(TFFmpeg* task, int level, const std::string& text);
    virtual void DoProgress(TFFmpeg& task, int frameNumber, int fps, int currentMs, float quality,
                            float bitRate, int64_t currentSize, int totalMs);
    virtual void DoTerminate(TFFmpeg& task);

private:
    // Under Lock: starts (or queues for the main thread) members of the run not yet started,
    // as many as the run allows at once.
    void StartPending();
    void RunTasks(int threads, const std::vector<int>* only);
    // Under Lock: true once, when every member of the active run has reported its end; the
    // caller raises nothing more and clears the log list after releasing the lock.
    bool FinishRunIfComplete();
    // Outside Lock, after the list changed: starts what the run may start and ends it when
    // nothing of it is left.
    void AdvanceRun();
    // On the main thread, outside Lock: one queued task's whole conversion.
    void RunOnMainThread(TFFmpeg* task);
    void StartWorker(TFFmpeg& task);
    // The task's place in the list, or -1 once it has been taken out.
    int LiveIndex(const TFFmpeg& task);
    void PrepareStart(TFFmpeg& task);
    static void ApplyInputOptions(TFFmpeg& task, const TInputOptions& options);
    void ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& options);

    std::recursive_mutex Lock;
    std::string LastError;
    int RunMode = 0;
    TLogLevel Level = llInfo;
    int Interval = 500;
    bool PreviewFlag = false;
    // Held shared by hook calls, exclusively by their setters (see SetOnBeforeHook).
    std::shared_mutex HookLock;
    TBeforeHookEvent OnBeforeHook;
    TCustomHookEvent OnCustomHook;
    TLogEvent OnLog;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;
    TMainThreadDispatcher Dispatcher;
    TAVProbe OwnProbe;
    TFFmpegList Tasks;
    // Under Lock: the one way a task's state changes. An illegal move is a mistake of ours:
    // it asserts, and in a release build is logged and not made.
    void MoveTask(TFFmpeg& task, TTaskState to);
    // Under Lock: the same for the run's phase.
    void MoveRun(TRunPhase to);
    bool RunOn() const {
        const TRunPhase phase = Phase.load();
        return phase == TRunPhase::Running || phase == TRunPhase::Stopping;
    }

    // Changed under Lock; read without it by the owner's thread to see it has shut down.
    std::atomic<TRunPhase> Phase{TRunPhase::None};
    // Main-thread tasks waiting for the caller's loop; DrainingQueue: that loop is on the
    // stack, so a RunTasks from inside one of its tasks' events starts no second one.
    std::deque<TFFmpeg*> MainThreadQueue;
    bool DrainingQueue = false;
    // Under Lock: HoldRun's.
    bool RunHeld = false;
};

class TEngineComponent : public TCustomEngineComponent {
public:
    ~TEngineComponent() override { Shutdown(); }
    static std::string Version() { return "1.0"; }
};

} // namespace tessaly
