#include "cli/Commands.h"

#include "engine/EngineComponent.h"
#include "media/ModuleLoader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <unordered_map>

namespace tessaly::cli {

namespace {

std::atomic<int> StopSignal{0};

void OnSignal(int signal) {
    StopSignal = signal;
}

std::string Clock(int64_t milliseconds) {
    if (milliseconds < 0)
        return "--:--:--";
    char text[32];
    int64_t seconds = milliseconds / 1000;
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

std::string Size(int64_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.0f kB", double(bytes) / 1024);
    return text;
}

} // namespace

// Options whose record fields are applied after the option lines: they go to the fields,
// so that what was typed takes effect.
bool SetAlwaysField(TOutputOptions& out, const std::string& name, const std::string& value,
                    std::string& error) {
    auto integer = [&](int& field) {
        char* end = nullptr;
        long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end) {
            error = "'" + value + "' is not a valid integer value";
            return true;
        }
        field = int(number);
        return true;
    };
    if (name == "async")
        return integer(out.AudioSync);
    if (name == "vsync")
        return integer(out.VideoSync);
    if (name == "padcolor")
        return integer(out.PadColor);
    if (name == "copyts") {
        out.CopyTimestamps = true;
        return true;
    }
    if (name == "alang") {
        out.AudioLanguage = value;
        return true;
    }
    if (name == "slang") {
        out.SubtitleLanguage = value;
        return true;
    }
    return false;
}

namespace {

// A task of the run as the display and the summary know it, kept after the task is freed.
struct TTaskRecord {
    std::string Input, Output;
    bool Ended = false, Finished = false, Failed = false;
    std::string Message;
    std::string Warning; // what a finished conversion did not convert
    int Fps = -1, Ms = 0, TotalMs = -1;
    int64_t Size = 0;
    // Joined the run; first reported progress (its conversion began); ended.
    std::chrono::steady_clock::time_point Joined, Started, EndedAt;
    bool Begun = false;
    double ProcessorSeconds = 0;
};

// The process's processor time so far, in seconds.
double ProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct TProgress {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<TTaskRecord> Tasks; // in the order they joined the run
    // The tasks still in the component, with their places in Tasks.
    std::unordered_map<const TFFmpeg*, size_t> Live;
    size_t Running = 0; // joined and not ended
    size_t Latest = 0;
    bool Fresh = false;

    // Under Lock, from an event: the state of the component's task at index.
    TTaskRecord* Find(TEngineComponent& component, int index) {
        auto found = Live.find(&component.GetTask(index));
        return found == Live.end() ? nullptr : &Tasks[found->second];
    }
};

} // namespace

int ExitStatus(const TTally& tally) {
    // A signal outranks a failure: the run did not get through its files, and a scheduler
    // that stopped it (SIGTERM at its time limit) sees its own signal in the status.
    if (tally.Signal)
        return 128 + tally.Signal;
    if (tally.Failed)
        return tally.Done + tally.Warned + tally.Skipped ? esSomeFailed : esFailed;
    // Stopped without a signal (the component was told to stop): as SIGINT would say.
    if (tally.Stopped)
        return 128 + SIGINT;
    return tally.Warned ? esWarnings : esDone;
}

int RunWithProgress(TEngineComponent& component, int threads, const TCommonArguments& args) {
    TTally tally;
    return RunWithProgress(component, threads, args, {}, tally);
}

int RunWithProgress(TEngineComponent& component, int threads, const TCommonArguments& args,
                    const TTaskFeed& feed, TTally& tally) {
    threads = std::max(threads, 1);
    TProgress progress;
    // Workers call the handlers below, which use `progress`: on every way out (exceptions
    // too), the run ends and they are detached before it goes. Setting a handler waits for a
    // call in flight, as events are raised under the component's lock. `lock` below goes
    // first, since a handler in flight may be waiting for it.
    struct TDetachOnExit {
        TEngineComponent& Component;
        ~TDetachOnExit() {
            Component.StopAll();
            for (int i = 0; i < Component.TaskCount(); ++i)
                Component.GetTask(i).Session().WaitForEnd();
            Component.SetOnProgress(nullptr);
            Component.SetOnTerminate(nullptr);
        }
    } detach{component};
    component.SetOnProgress(
        [&](int index, int, int fps, int ms, float, float, int64_t size, int total) {
            std::lock_guard guard(progress.Lock);
            TTaskRecord* task = progress.Find(component, index);
            if (!task)
                return;
            if (!task->Begun) {
                task->Begun = true;
                task->Started = std::chrono::steady_clock::now();
            }
            task->Fps = fps;
            // Before anything is written the engine may report a time far below zero.
            task->Ms = total > 0 ? std::clamp(ms, 0, total) : std::max(ms, 0);
            task->Size = size;
            task->TotalMs = total;
            progress.Latest = size_t(task - progress.Tasks.data());
            progress.Fresh = true;
        });
    // The run's own end (index -1) is not waited for: more tasks may join after it.
    component.SetOnTerminate(
        [&](int index, bool finished, bool exception, const std::string& message) {
            std::lock_guard guard(progress.Lock);
            TTaskRecord* task = index < 0 ? nullptr : progress.Find(component, index);
            if (!task || task->Ended)
                return;
            task->Ended = true;
            task->EndedAt = std::chrono::steady_clock::now();
            task->Finished = finished;
            task->Failed = exception;
            task->Message = message;
            task->Warning = component.GetTask(index).Session().Warning();
            if (finished && !exception && feed.Finished)
                feed.Finished(component.GetTask(index));
            if (finished && !exception && task->TotalMs > 0)
                task->Ms = task->TotalMs;
            --progress.Running;
            progress.Changed.notify_all();
        });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const bool terminal = isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    auto lastLine = started - std::chrono::seconds(10);
    bool stopping = false;
    bool feeding = bool(feed.Next);

    // The component's tasks from `from` on join the run. Only this thread adds and frees
    // tasks, so the list can be read here without the component's lock.
    auto join = [&](int from) {
        const int count = component.TaskCount();
        if (from >= count)
            return;
        {
            std::lock_guard guard(progress.Lock);
            for (int i = from; i < count; ++i) {
                const TFFmpeg& task = component.GetTask(i);
                progress.Live[&task] = progress.Tasks.size();
                TTaskRecord state;
                state.Joined = std::chrono::steady_clock::now();
                state.Input = task.InputOptions.FileName;
                state.Output = task.OutputOptions.FileName;
                progress.Tasks.push_back(std::move(state));
                ++progress.Running;
            }
        }
        component.RunTasks(threads);
    };
    // One file more than run at once is kept ready, so that none waits for the next to open.
    auto topUp = [&] {
        const int from = component.TaskCount();
        while (feeding && !StopSignal) {
            {
                std::lock_guard guard(progress.Lock);
                if (progress.Running + size_t(component.TaskCount() - from) > size_t(threads))
                    break;
            }
            feeding = feed.Next();
        }
        join(from);
    };
    // The processor time since the last look goes in equal shares to the tasks converting
    // in that span. Under progress.Lock.
    double lastProcessor = ProcessorTime();
    auto lastLook = std::chrono::steady_clock::now();
    auto shareProcessorTime = [&] {
        const double processor = ProcessorTime();
        const auto now = std::chrono::steady_clock::now();
        std::vector<TTaskRecord*> busy;
        for (const auto& [task, place] : progress.Live) {
            TTaskRecord& state = progress.Tasks[place];
            // A worker has taken it (before its first progress report, perhaps).
            if (!state.Begun && task->Session().RunState() != TCustomFFmpeg::TRunState::Idle) {
                state.Begun = true;
                state.Started = lastLook;
            }
            if ((!state.Ended || state.EndedAt > lastLook) && (state.Begun || state.Ended))
                busy.push_back(&state);
        }
        for (TTaskRecord* state : busy)
            state->ProcessorSeconds += (processor - lastProcessor) / double(busy.size());
        lastProcessor = processor;
        lastLook = now;
    };
    // An ended task has closed its files; freeing it lets its thread go too.
    auto freeEnded = [&] {
        std::vector<const TFFmpeg*> ended;
        std::vector<TTaskEnd> ends;
        {
            std::lock_guard guard(progress.Lock);
            shareProcessorTime();
            for (const auto& [task, place] : progress.Live) {
                const TTaskRecord& state = progress.Tasks[place];
                if (!state.Ended)
                    continue;
                ended.push_back(task);
                const auto from = state.Begun ? state.Started : state.Joined;
                ends.push_back({state.Input, state.Output, state.Finished, state.Failed,
                                state.Message, state.Warning, state.Size, state.TotalMs,
                                std::chrono::duration<double>(state.EndedAt - from).count(),
                                state.ProcessorSeconds});
            }
            for (const TFFmpeg* task : ended)
                progress.Live.erase(task);
        }
        for (const TFFmpeg* task : ended)
            component.DeleteTask(task->Index);
        if (feed.Ended)
            for (const TTaskEnd& end : ends)
                feed.Ended(end);
    };

    join(0);
    std::unique_lock lock(progress.Lock);
    for (;;) {
        lock.unlock();
        if (StopSignal && !stopping) {
            stopping = true;
            component.StopAll();
        }
        freeEnded();
        topUp();
        lock.lock();
        if ((!feeding || StopSignal) && progress.Running == 0)
            break;
        progress.Changed.wait_for(lock, std::chrono::milliseconds(100));
        if (args.Quiet || !progress.Fresh)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!terminal && now - lastLine < std::chrono::seconds(1))
            continue;
        progress.Fresh = false;
        lastLine = now;
        // The run's share: converted time over the expected total of every task; a task
        // whose length is not known yet, or a file still to come, counts as an average one.
        const size_t left = feeding && feed.Left ? feed.Left() : 0;
        int64_t done = 0, total = 0;
        size_t known = 0, unknown = left;
        for (const TTaskRecord& task : progress.Tasks)
            if (task.TotalMs > 0) {
                done += std::min(task.Ms, task.TotalMs);
                total += task.TotalMs;
                ++known;
            } else if (!task.Ended) {
                ++unknown;
            }
        if (known)
            total += total / int64_t(known) * int64_t(unknown);
        const double share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
        const int64_t timeLeft = share > 0.01 ? int64_t(double(elapsed) * (1 - share) / share) : -1;
        const TTaskRecord& latest = progress.Tasks[progress.Latest];
        const size_t count = progress.Tasks.size() + left;
        std::string fps = latest.Fps >= 0 ? std::to_string(latest.Fps) + " fps" : "audio";
        std::string which = count > 1 ? "[" + std::to_string(progress.Latest + 1) + "/" +
                                            std::to_string(count) + "] "
                                      : "";
        if (terminal) {
            const int width = 30, filled = std::clamp(int(share * width + 0.5), 0, width);
            std::fprintf(stderr, "\r%s[%s%s] %3d%%  %s / %s  %s  %s  left %s   ", which.c_str(),
                         std::string(size_t(filled), '#').c_str(),
                         std::string(size_t(width - filled), '.').c_str(), int(share * 100),
                         Clock(latest.Ms).c_str(), Clock(latest.TotalMs).c_str(),
                         Size(latest.Size).c_str(), fps.c_str(), Clock(timeLeft).c_str());
        } else {
            std::fprintf(stderr, "progress: %s%d%% time=%s size=%s %s left=%s\n", which.c_str(),
                         int(share * 100), Clock(latest.Ms).c_str(), Size(latest.Size).c_str(),
                         fps.c_str(), Clock(timeLeft).c_str());
        }
        std::fflush(stderr);
    }
    lock.unlock();
    freeEnded();
    lock.lock();
    if (terminal && !args.Quiet)
        std::fprintf(stderr, "\n");
    for (const TTaskRecord& task : progress.Tasks) {
        if (task.Finished && !task.Failed && !task.Warning.empty()) {
            // Said even under --quiet: the file is not all of its source.
            std::fprintf(stderr, "%s: done with warnings: %s, %s\n", task.Output.c_str(),
                         task.Warning.c_str(), Size(task.Size).c_str());
            ++tally.Warned;
            continue;
        }
        if (task.Finished && !task.Failed) {
            if (!args.Quiet)
                std::fprintf(stderr, "%s: done, %s\n", task.Output.c_str(),
                             Size(task.Size).c_str());
            ++tally.Done;
            continue;
        }
        std::fprintf(stderr, "tessaly-cli: %s\n",
                     NameFile(task.Input, task.Failed ? task.Message
                                                      : "stopped before the end; the output "
                                                        "was left as it was")
                         .c_str());
        ++(task.Failed ? tally.Failed : tally.Stopped);
    }
    tally.Signal = StopSignal;
    return ExitStatus(tally);
}

bool PrepareComponent(TEngineComponent& component, const TCommonArguments& args) {
    if (!component.LoadMediaLibraries(DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "tessaly-cli: %s\n", component.LastErrorText().c_str());
        return false;
    }
    component.SetLogLevel(args.LogLevel);
    component.SetProgressInterval(250);
    component.CodecThreads = args.Threads;
    // The probe reads a source as the task will: a URL only where protocols were allowed.
    for (const auto& [name, value] : args.InputOptions)
        if (name == "protocol_whitelist")
            component.Probe().SetProtocolWhitelist(value);
    // From here on: what applying options and opening files say reaches the user too.
    component.SetOnLog([&args](int, TLogLevel level, const std::string& text) {
        if (level != llQuiet && level <= args.LogLevel)
            std::fprintf(stderr, "%s\n", text.c_str());
    });
    return true;
}

std::string NameFile(const std::string& file, const std::string& text) {
    if (text.compare(0, file.size() + 1, file + ":") == 0)
        return text;
    return file + ": " + text;
}

std::string OpenFailureText(TEngineComponent& component, const std::string& file,
                            const TInputOptions& in) {
    // The format the engine was told to read, so that the probe reads the file alike; a
    // record's format is applied after its option lines.
    std::string format;
    std::istringstream lines(in.ExtOptions);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("f=", 0) == 0)
            format = line.substr(2);
    if (!in.FileFormat.empty())
        format = in.FileFormat;
    const std::string engineText = NameFile(file, component.LastErrorText());
    // The engine's open has logged what the libraries say about the file already.
    const TLogLevel level = component.LogLevel();
    component.SetLogLevel(llQuiet);
    TAVProbe& probe = component.Probe();
    const bool read = probe.LoadFile(file, format);
    const std::string probeText = probe.LastErrorText();
    probe.Close();
    component.SetLogLevel(level);
    return read ? engineText : NameFile(file, probeText);
}

bool AddCommandOptions(const TCommonArguments& args, TInputOptions& in, TOutputOptions& out,
                       std::string& error) {
    // A preset's own lines may end without a line break.
    auto addLine = [](std::string& lines, const std::string& line) {
        if (!lines.empty() && lines.back() != '\n')
            lines += '\n';
        lines += line + "\n";
    };
    for (const auto& [name, value] : args.InputOptions)
        addLine(in.ExtOptions, name + "=" + value);
    for (const auto& [name, value] : args.OutputOptions) {
        if (SetAlwaysField(out, name, value, error)) {
            if (!error.empty())
                return false;
            continue;
        }
        addLine(out.ExtOptions, name + "=" + value);
    }
    return true;
}

int RunCommand(const TRunArguments& args) {
    TEngineComponent component;
    if (!PrepareComponent(component, args))
        return 1;
    TInputOptions in;
    TOutputOptions out;
    std::string error;
    if (!AddCommandOptions(args, in, out, error)) {
        std::fprintf(stderr, "tessaly-cli: %s: %s\n", args.Input.c_str(), error.c_str());
        return 1;
    }
    int index = component.CreateTask(args.Input, &in);
    if (index < 0) {
        std::fprintf(stderr, "tessaly-cli: %s\n",
                     OpenFailureText(component, args.Input, in).c_str());
        return 1;
    }
    if (!component.AssignTaskOutput(index, args.Output, &out)) {
        std::fprintf(stderr, "tessaly-cli: %s\n",
                     NameFile(args.Output, component.LastErrorText()).c_str());
        return 1;
    }
    return RunWithProgress(component, 1, args);
}

} // namespace tessaly::cli
