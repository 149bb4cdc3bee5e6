#include "engine/AloneEncoders.h"
#include "engine/EngineComponent.h"
#include "media/Cores.h"
#include "support/ComponentEvents.h"
#include "support/TestMedia.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

using test::TEnd;
using test::TEvents;

// Over every pair of states, only the moves listed are legal.
template <typename S>
void ExpectOnlyTheseMoves(std::initializer_list<S> states, const std::set<std::pair<S, S>>& legal,
                          bool (*isLegal)(S, S), const char* (*name)(S)) {
    for (S from : states)
        for (S to : states)
            EXPECT_EQ(isLegal(from, to), legal.contains({from, to}))
                << name(from) << " -> " << name(to);
}

TEST(TaskLifecycle, MovesAlongOnePath) {
    using enum TTaskState;
    ExpectOnlyTheseMoves({Idle, Queued, Claimed, Ended, Done, Deleted},
                         {{Idle, Queued},
                          {Idle, Claimed},
                          {Queued, Claimed},
                          {Claimed, Ended},
                          {Ended, Done},
                          {Idle, Deleted},
                          {Queued, Deleted},
                          {Claimed, Deleted},
                          {Ended, Deleted},
                          {Done, Deleted}},
                         LegalTaskMove, TaskStateName);
}

TEST(TaskLifecycle, RunPhases) {
    using enum TRunPhase;
    ExpectOnlyTheseMoves({None, Running, Stopping, ShutDown},
                         {{None, Running},
                          {None, Stopping},
                          {None, ShutDown},
                          {Running, Stopping},
                          {Running, None},
                          {Stopping, None}},
                         LegalRunMove, RunPhaseName);
}

class Component : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // Adds a copy task of a clip; "re" makes it last as long as the clip.
    int AddCopyTask(TCustomEngineComponent& component, const std::string& output,
                    bool realTime = false, const std::string& input = "") {
        // These options are passed by pointer to CreateTask and stay alive until it returns.
        TInputOptions in;
        if (realTime)
            in.ExtOptions = "re=";
        int index = component.CreateTask(
            input.empty() ? test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6) : input,
            &in);
        // An ASSERT cannot be used in a function that returns a value, so after a failure the
        // helper goes on and its caller gets the negative index.
        EXPECT_GE(index, 0) << component.LastErrorText();
        TOutputOptions out;
        out.VideoCodec = "copy";
        out.AudioCodec = "copy";
        EXPECT_TRUE(component.AssignTaskOutput(index, Dir.File(output), &out))
            << component.LastErrorText();
        return index;
    }

    // Adds a task encoding a short clip's pictures with videoCodec, its sound copied.
    void AddEncodeTask(TCustomEngineComponent& component, const std::string& videoCodec,
                       const std::string& output, const std::string& options = "") {
        int index = component.CreateTask(
            test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6), nullptr);
        // ASSERT leaves only this helper; the calling test carries on with one task fewer.
        ASSERT_GE(index, 0) << component.LastErrorText();
        TOutputOptions out;
        out.VideoCodec = videoCodec;
        out.AudioCodec = "copy";
        out.ExtOptions = options;
        ASSERT_TRUE(component.AssignTaskOutput(index, Dir.File(output), &out))
            << component.LastErrorText();
    }

    // Runs the component's tasks, jobs at once, to their end, each without an error.
    static void RunAll(TCustomEngineComponent& component, TEvents& events, int jobs) {
        // With jobs above 0 the tasks run on other threads, so the ends may only be looked at
        // after the wait. The run's own end, index -1, is among those checked for an error.
        component.RunTasks(jobs);
        ASSERT_TRUE(events.WaitForRunEnd());
        for (const TEnd& end : events.TakeEnds())
            EXPECT_FALSE(end.Exception) << end.Message;
    }

    // googletest makes a new fixture for each test, so tests do not share this folder. Runs inside
    // one test do, which is why those with several cases build the case into the file names.
    test::TTempDir Dir;
};

TEST_F(Component, PropertiesAndTaskList) {
    TEngineComponent component;
    EXPECT_EQ(TEngineComponent::Version(), "1.0");
    EXPECT_EQ(component.ProgressInterval(), 500);
    // 50 is raised to 100 while 101 is kept as given, which shows a lower limit and not a
    // rounding.
    component.SetProgressInterval(50);
    EXPECT_EQ(component.ProgressInterval(), 100);
    component.SetProgressInterval(101);
    EXPECT_EQ(component.ProgressInterval(), 101);

    const std::string missing = Dir.File("missing.avi");
    // A failed creation returns -1 and adds nothing to the list, so the count stays at 0.
    EXPECT_EQ(component.CreateTask(missing, nullptr), -1);
    EXPECT_EQ(component.LastErrorText(), missing + ": no such file or directory");
    EXPECT_EQ(component.TaskCount(), 0);

    // One input may be given to several tasks; the indexes follow the order of creation.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(component.CreateTask(test::MediaPath("wav-u8"), nullptr), i);
    EXPECT_EQ(component.GetTask(1).Probe.AudioStreamCount(), 1) << "the probe sees the input";
    // The tasks behind the deleted one move up and their Index is renumbered: 1 and 2 become 0 and
    // 1. An index kept from before a deletion then names another task.
    component.DeleteTask(0);
    ASSERT_EQ(component.TaskCount(), 2);
    EXPECT_EQ(component.GetTask(0).Index, 0);
    EXPECT_EQ(component.GetTask(1).Index, 1);
    // An index outside the list throws, unlike a failure of the output itself, which is reported
    // by a false result and LastErrorText.
    EXPECT_THROW(component.AssignTaskOutput(5, Dir.File("x.wav"), nullptr), std::out_of_range);
    component.DeleteAllTasks();
    EXPECT_EQ(component.TaskCount(), 0);
}

// With no tasks there is not even a run end with index -1, so a caller must not wait for one. This
// holds both for a worker thread and for the caller's own.
TEST_F(Component, EmptyRunFiresNothing) {
    TEngineComponent component;
    TEvents events(component);
    component.RunTasks(1);
    component.RunTasks(0);
    EXPECT_TRUE(events.TakeEnds().empty());
}

TEST_F(Component, ThreeAtOnceOfFive) {
    TEngineComponent component;
    TEvents events(component);
    for (int i = 0; i < 5; ++i)
        AddCopyTask(component, "task" + std::to_string(i) + ".mkv", true);
    std::atomic<int> most{0};
    component.SetOnProgress([&](int, int, int, int, float, float, int64_t, int) {
        int running = 0;
        for (int i = 0; i < component.TaskCount(); ++i)
            running += component.GetTask(i).Session().Running();
        most = std::max(most.load(), running);
    });
    component.SetProgressInterval(101);
    component.RunTasks(3);
    ASSERT_TRUE(events.WaitForRunEnd());
    auto ends = events.TakeEnds();
    ASSERT_EQ(ends.size(), 6u);
    std::set<int> indexes;
    for (size_t i = 0; i < 5; ++i) {
        indexes.insert(ends[i].Index);
        EXPECT_TRUE(ends[i].Finished);
        EXPECT_FALSE(ends[i].Exception) << ends[i].Message;
    }
    EXPECT_EQ(indexes, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ends[5].Index, -1);
    EXPECT_EQ(most.load(), 3);
}

// Automatic codec threads are shared out among the tasks running at once; a count given to
// the component and a run of one task at a time keep theirs.
TEST_F(Component, CoresAreSharedByTasksRunningAtOnce) {
    const int share = std::max(1, UsableCores() / 2);
    const struct {
        int CodecThreads, Jobs, Expected;
    } cases[] = {{0, 1, 0}, {0, 2, share}, {3, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.CodecThreads << " threads, " << c.Jobs << " jobs");
        TEngineComponent component;
        component.CodecThreads = c.CodecThreads;
        TEvents events(component);
        for (int i = 0; i < 2; ++i)
            AddEncodeTask(component, "mpeg4",
                          std::to_string(c.CodecThreads) + std::to_string(c.Jobs) + "-" +
                              std::to_string(i) + ".avi");
        RunAll(component, events, c.Jobs);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(component.GetTask(i).Session().Settings().ThreadCount, c.Expected);
    }
}

// x264 keeps threads of its own: automatic ones get one frame thread more than x264's own
// choice beside the pipeline's reading thread, and follow the share of the cores with
// several tasks at once; a count given to the component stays.
TEST_F(Component, X264ThreadsFollowThePipelineAndTheShare) {
    // The frame threads x264 ran with, from the settings it writes into the stream.
    auto x264Threads = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const size_t at = bytes.find(" threads=");
        return at == std::string::npos ? -1 : std::atoi(bytes.c_str() + at + 9);
    };
    const int share = std::max(1, UsableCores() / 2);
    const struct {
        const char* Name;
        int CodecThreads, Jobs;
        bool Pipelined;
    } cases[] = {{"own", 0, 1, false},
                 {"pipelined", 0, 1, true},
                 {"shared", 0, 2, true},
                 {"given", 3, 2, true}};
    std::map<std::string, int> threads;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TEngineComponent component;
        component.CodecThreads = c.CodecThreads;
        TEvents events(component);
        for (int i = 0; i < 2; ++i)
            AddEncodeTask(component, "libx264", std::string(c.Name) + std::to_string(i) + ".mkv",
                          c.Pipelined ? "" : "pipeline=0");
        RunAll(component, events, c.Jobs);
        threads[c.Name] = x264Threads(Dir.File(std::string(c.Name) + "0.mkv"));
        EXPECT_EQ(x264Threads(Dir.File(std::string(c.Name) + "1.mkv")), threads[c.Name]);
    }
    ASSERT_GT(threads["own"], 0);
    EXPECT_EQ(threads["pipelined"], threads["own"] + 1);
    EXPECT_EQ(threads["shared"], share);
    EXPECT_EQ(threads["given"], 3);
}

// SVT-AV1's process-wide tables are remade by every encoder opened or freed: its tasks run one
// at a time, counted as one job in the share of the cores, while other tasks run beside them. A
// session may hold several such encoders; another waits for them, and a stop ends its wait.
TEST_F(Component, SvtAv1TasksRunOneAtATime) {
    TEngineComponent component;
    component.CodecThreads = 0;
    TEvents events(component);
    for (int i = 0; i < 3; ++i)
        AddEncodeTask(component, "libsvtav1", "av1-" + std::to_string(i) + ".mkv");
    AddCopyTask(component, "beside.mkv", true);
    std::atomic<int> mostAv1{0}, most{0};
    component.SetOnProgress([&](int, int, int, int, float, float, int64_t, int) {
        int av1 = 0, running = 0;
        for (int i = 0; i < component.TaskCount(); ++i) {
            const bool on = component.GetTask(i).Session().Running();
            running += on;
            av1 += on && i < 3;
        }
        mostAv1 = std::max(mostAv1.load(), av1);
        most = std::max(most.load(), running);
    });
    component.SetProgressInterval(101);
    RunAll(component, events, 4);
    EXPECT_EQ(mostAv1.load(), 1);
    EXPECT_GE(most.load(), 2) << "the copy runs beside them";
    // The first started beside the copy: two jobs at once, whatever the later ones found.
    EXPECT_EQ(component.GetTask(0).Session().Settings().ThreadCount,
              std::max(1, UsableCores() / 2));
    for (int i = 0; i < 3; ++i) {
        TAVProbe probe;
        EXPECT_TRUE(probe.LoadFile(Dir.File("av1-" + std::to_string(i) + ".mkv"), ""));
    }
}

TEST(AloneEncoders, OneOwnerAtATime) {
    const auto* a = reinterpret_cast<const AVCodecContext*>(0x10);
    const auto* b = reinterpret_cast<const AVCodecContext*>(0x20);
    const auto* c = reinterpret_cast<const AVCodecContext*>(0x30);
    const int owner = 1, other = 2;
    auto never = [] { return false; };
    // As a context is freed.
    auto release = [](const AVCodecContext* context) {
        const TAloneEncoderRelease freeing(context);
    };
    ASSERT_TRUE(ClaimAloneEncoder(&owner, a, never));
    ASSERT_TRUE(ClaimAloneEncoder(&owner, b, never)) << "the same owner's second encoder";
    EXPECT_FALSE(ClaimAloneEncoder(&other, c, [] { return true; })) << "stopped while held";

    // The other owner looks at its stop while it waits; it gets the encoder once both are freed.
    std::mutex lock;
    std::condition_variable looked;
    int looks = 0;
    bool granted = false;
    std::thread waiter([&] {
        const bool got = ClaimAloneEncoder(&other, c, [&] {
            std::lock_guard guard(lock);
            ++looks;
            looked.notify_all();
            return false;
        });
        std::lock_guard guard(lock);
        granted = got;
    });
    {
        std::unique_lock wait(lock);
        looked.wait(wait, [&] { return looks > 0; });
        EXPECT_FALSE(granted);
    }
    release(a);
    {
        std::unique_lock wait(lock);
        const int seen = looks;
        looked.wait(wait, [&] { return looks > seen; });
        EXPECT_FALSE(granted) << "one of the owner's encoders is still open";
    }
    release(b);
    waiter.join();
    EXPECT_TRUE(granted);
    release(c);
    release(c); // a second release is nothing
    ASSERT_TRUE(ClaimAloneEncoder(&owner, a, never));
    {
        const TAloneEncoderRelease freeing(a);
        EXPECT_FALSE(ClaimAloneEncoder(&other, c, [] { return true; }))
            << "not while the free remakes the tables";
    }
    EXPECT_TRUE(ClaimAloneEncoder(&other, c, never));
    release(c);
}

// A held run stays on after its tasks have ended and takes in the tasks given to it later
// (only those named); released, it ends once.
TEST_F(Component, AHeldRunTakesLaterTasksAndEndsOnceReleased) {
    TEngineComponent component;
    TEvents events(component);
    AddCopyTask(component, "held0.mkv");
    component.HoldRun(true);
    component.RunTasks(2);
    ASSERT_TRUE(events.WaitForTaskEnd(0));
    AddCopyTask(component, "held1.mkv");
    AddCopyTask(component, "left-out.mkv");
    component.RunTasks(2, {1});
    ASSERT_TRUE(events.WaitForTaskEnd(1));
    component.HoldRun(false);
    const auto ends = events.RunEnds();
    std::vector<int> order;
    for (const TEnd& end : ends) {
        order.push_back(end.Index);
        EXPECT_FALSE(end.Exception) << end.Message;
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(component.GetTask(2).Session().RunState(), TCustomFFmpeg::TRunState::Idle);
    // Before the events go: the component's end would stop it and report that.
    component.DeleteTask(2);
}

TEST_F(Component, StopAllEndsRunningAndUnstartedTasks) {
    TEngineComponent component;
    TEvents events(component);
    // One job for three real-time tasks: the first is still running at the stop while the other
    // two have not begun.
    for (int i = 0; i < 3; ++i)
        AddCopyTask(component, "stop" + std::to_string(i) + ".mkv", true,
                    test::MediaPath("mp4-h264-aac"));
    component.SetProgressInterval(101);
    component.RunTasks(1);
    // The stop has to meet a task that is under way; without this wait it could come before the
    // first one started.
    ASSERT_TRUE(events.WaitForProgress());
    component.StopAll();
    ASSERT_TRUE(events.WaitForRunEnd());
    auto ends = events.TakeEnds();
    ASSERT_EQ(ends.size(), 4u);
    std::set<int> indexes;
    for (size_t i = 0; i < 3; ++i) {
        indexes.insert(ends[i].Index);
        // A stopped task is neither finished nor failed, so a handler has to treat this as a third
        // outcome.
        EXPECT_FALSE(ends[i].Finished);
        EXPECT_FALSE(ends[i].Exception);
    }
    EXPECT_EQ(indexes, (std::set<int>{0, 1, 2})) << "the running task and the two unstarted";
    EXPECT_EQ(ends[3].Index, -1);
    TAVProbe probe;
    // The output's own name stays free after a stop, so a file found there is not a shortened one.
    EXPECT_FALSE(fs::exists(Dir.File("stop0.mkv")));
    EXPECT_TRUE(probe.LoadFile(test::PartialOutput(Dir.File("stop0.mkv")), ""))
        << "a complete, shorter file beside the output";
}

// Tasks stopped before they ever ran still let a later run reach its end, once.
TEST_F(Component, RunAfterAStopBeforeStartEndsOnce) {
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        TEngineComponent component;
        TEvents events(component);
        AddCopyTask(component, "early0.mkv");
        AddCopyTask(component, "early1.mkv");
        component.StopAll();
        // The stop reports a run end of its own although RunTasks was never called.
        ASSERT_TRUE(events.WaitForRunEnd());
        component.RunTasks(threads);
        // Leaves time for a surplus end to arrive, which the exact count below would then show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto ends = events.TakeEnds();
        ASSERT_EQ(ends.size(), 4u) << "two task ends and -1 from the stop, -1 from the run";
        EXPECT_EQ(ends[2].Index, -1);
        EXPECT_EQ(ends[3].Index, -1);
    }
}

// A stop before the run ends both tasks, but only the second's report is in when the run
// starts and is stopped: the first's arrives last. The run still ends, once.
TEST_F(Component, RunOverReportsOfAnEarlierStopEndsOnce) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TEngineComponent component;
        TEvents events(component);
        AddCopyTask(component, "late0.mkv");
        AddCopyTask(component, "late1.mkv");
        std::mutex gateLock;
        std::condition_variable gateChanged;
        bool open = false;
        TCustomFFmpeg& first = component.GetTask(0).Session();
        first.TerminateHandler = [&, report = first.TerminateHandler](TCustomFFmpeg& session) {
            {
                std::unique_lock wait(gateLock);
                gateChanged.wait(wait, [&] { return open; });
            }
            report(session);
        };
        component.StopAll();
        ASSERT_TRUE(events.WaitForTaskEnd(1));
        const size_t runStart = events.TakeEnds().size();
        component.RunTasks(threads);
        component.StopAll();
        {
            std::lock_guard guard(gateLock);
            open = true;
        }
        gateChanged.notify_all();
        ASSERT_TRUE(events.WaitForRunEnd()) << "the run never ended";
        component.Shutdown();
        const auto ends = events.TakeEnds();
        EXPECT_EQ(std::count_if(ends.begin() + long(runStart), ends.end(),
                                [](const TEnd& end) { return end.Index == -1; }),
                  1);
        EXPECT_EQ(ends.back().Index, -1) << "every task's end comes before the run's";
    }
}

TEST_F(Component, FailedTaskDoesNotStopTheNext) {
    TEngineComponent component;
    TEvents events(component);
    // Debian's libraries have no AMR encoder: the set-up refuses the format's default codec.
    ASSERT_EQ(component.CreateTask(test::MediaPath("wav-s16-mono"), nullptr), 0);
    ASSERT_TRUE(component.AssignTaskOutput(0, Dir.File("voice.amr"), nullptr))
        << component.LastErrorText();
    AddCopyTask(component, "after.mkv");
    // One job at a time fixes the order: the failing task ends first and the good one must still
    // run.
    component.RunTasks(1);
    ASSERT_TRUE(events.WaitForRunEnd());
    auto ends = events.TakeEnds();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].Index, 0);
    EXPECT_TRUE(ends[0].Exception);
    EXPECT_EQ(ends[0].Message, "Unsupported codec for output stream #0.0");
    EXPECT_EQ(ends[1].Index, 1);
    EXPECT_TRUE(ends[1].Finished);
    // The error is looked for among all logs by index, level and text together, as other lines of
    // either task may surround it.
    bool logged = false;
    for (const auto& log : events.TakeLogs())
        logged |= log.Index == 0 && log.Level == llQuiet &&
                  log.Text == "Unsupported codec for output stream #0.0";
    EXPECT_TRUE(logged) << "the error also arrives as a log line of its task";
}

TEST_F(Component, MainThreadRuns) {
    // Without a dispatcher: one after another on the caller's thread.
    {
        TEngineComponent component;
        TEvents events(component);
        AddCopyTask(component, "main0.mkv");
        AddCopyTask(component, "main1.mkv");
        component.RunTasks(0);
        // Taken without a wait on purpose: a run with 0 jobs has to be over when RunTasks returns.
        auto ends = events.TakeEnds();
        ASSERT_EQ(ends.size(), 3u) << "all done before RunTasks returns";
        EXPECT_EQ(ends[0].Index, 0);
        EXPECT_EQ(ends[1].Index, 1);
        EXPECT_EQ(ends[2].Index, -1);
        EXPECT_EQ(component.GetTask(0).ThreadID.load(), std::this_thread::get_id());
    }
    // With one: each start is a timer's work, 100 ms later.
    TEngineComponent component;
    TEvents events(component);
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    // The dispatcher only stores the work, and the test plays the timer by calling it later on
    // this thread.
    component.SetMainThreadDispatcher(
        [&](std::chrono::milliseconds delay, std::function<void()> work) {
            timers.emplace_back(delay, std::move(work));
        });
    AddCopyTask(component, "timer0.mkv");
    AddCopyTask(component, "timer1.mkv");
    component.RunTasks(0);
    // No start has been carried out yet, so there can be no end.
    EXPECT_TRUE(events.TakeEnds().empty());
    for (size_t i = 0; i < timers.size(); ++i) {
        EXPECT_EQ(timers[i].first, std::chrono::milliseconds(100));
        timers[i].second();
    }
    // One timer for each of the two tasks, and none for the end of the run.
    EXPECT_EQ(timers.size(), 2u);
    EXPECT_EQ(events.TakeEnds().size(), 3u);
}

TEST_F(Component, LogAndHookEventsCarryTheTaskIndex) {
    TEngineComponent component;
    TEvents events(component);
    ASSERT_TRUE(component.LoadMediaLibraries("", true));
    AddCopyTask(component, "first.mkv");
    int index = component.CreateTask(test::MediaPath("mp4-h264-aac"), nullptr);
    TOutputOptions out;
    out.CustomHook = true;
    out.DisableAudio = true;
    ASSERT_TRUE(component.AssignTaskOutput(index, Dir.File("hooked.avi"), &out));
    std::atomic<int> hooked{0};
    component.SetOnCustomHook([&](int taskIndex, TBitmap24&, int, int64_t, bool&, bool&) {
        EXPECT_EQ(taskIndex, 1);
        ++hooked;
    });
    component.RunTasks(1);
    ASSERT_TRUE(events.WaitForRunEnd());
    EXPECT_EQ(hooked.load(), 50);
    std::set<int> mappingTasks;
    std::vector<std::string> hookedLines;
    for (const auto& log : events.TakeLogs()) {
        if (log.Text == "Stream mapping:")
            mappingTasks.insert(log.Index);
        if (log.Index == 1)
            hookedLines.push_back(log.Text);
    }
    EXPECT_EQ(mappingTasks, (std::set<int>{0, 1}));
    // The output's streams as the row's log shows them: codec, size and aspect, not the
    // "Unknown: none" of streams described before their encoders opened.
    const auto said = [&](const std::string& part) {
        return std::any_of(hookedLines.begin(), hookedLines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(said(": Video: mpeg4, yuv420p")) << testing::PrintToString(hookedLines);
    EXPECT_TRUE(said("320x240 [SAR 1:1 DAR 4:3]")) << testing::PrintToString(hookedLines);
    EXPECT_FALSE(said("Unknown: none"));
}

// Clearing a hook handler waits for the call in flight: after it returns, the old handler
// (and whatever it uses) is never running.
TEST_F(Component, ClearingAHookWaitsForItsCall) {
    TEngineComponent component;
    TEvents events(component);
    int index = component.CreateTask(test::MediaPath("mp4-h264-aac"), nullptr);
    TOutputOptions out;
    out.CustomHook = true;
    out.DisableAudio = true;
    ASSERT_TRUE(component.AssignTaskOutput(index, Dir.File("hooked.avi"), &out));
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, cleared = false, clearedWhileInside = false;
    // The first call announces itself and then waits up to 2 seconds for the clearing to be over.
    // Waiting releases the lock, so the test can go on and try to clear the handler meanwhile.
    component.SetOnCustomHook([&](int, TBitmap24&, int, int64_t, bool&, bool& stop) {
        std::unique_lock wait(lock);
        inside = true;
        changed.notify_all();
        // Had the clearing not waited, it would be seen here.
        clearedWhileInside =
            changed.wait_for(wait, std::chrono::seconds(2), [&] { return cleared; });
        inside = false;
        // Asks the task to stop after this picture, so the run need not go through the rest of the
        // clip.
        stop = true;
    });
    component.RunTasks(1);
    {
        // The handler has to be inside its call before it is cleared, or the test would show
        // nothing.
        std::unique_lock wait(lock);
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return inside; }));
    }
    // Called without holding the lock: the handler needs it to finish, and this call waits for the
    // handler, so holding it would block both.
    component.SetOnCustomHook(nullptr);
    {
        std::lock_guard guard(lock);
        cleared = true;
        // The handler resets this flag as it leaves, so a false value right after the clearing
        // shows that the call was over.
        EXPECT_FALSE(inside);
    }
    changed.notify_all();
    ASSERT_TRUE(events.WaitForRunEnd());
    // wait_for returns the condition's value at the time limit, so false means the handler waited
    // its 2 seconds without seeing the clearing finish.
    EXPECT_FALSE(clearedWhileInside);
}

TEST_F(Component, RandomSequencesAlwaysEndOnce) {
    // Busy threads on every core the test may run on: the orders an idle machine never shows
    // (one a core, not one for each of the host's cores, which would starve the run itself).
    std::vector<std::jthread> load;
    for (int i = 0; i < std::max(2, UsableCores()); ++i)
        load.emplace_back([](std::stop_token stop) {
            while (!stop.stop_requested()) {
            }
        });
    std::mt19937 random(20261215);
    const int sequences = 200;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        SCOPED_TRACE(sequence);
        std::vector<TEnd> ends;
        std::mutex lock;
        std::condition_variable changed;
        bool started = false;
        bool stopRun = false; // a stop before the run ended tasks: a run of its own
        size_t runStart = 0;  // events before the run belong to a stop outside it
        std::vector<std::string> illegalMoves;
        {
            TEngineComponent component;
            component.SetOnTerminate(
                [&](int index, bool finished, bool exception, const std::string& message) {
                    std::lock_guard guard(lock);
                    ends.push_back({index, finished, exception, message});
                    changed.notify_all();
                });
            // The component logs a move its lifecycle does not allow.
            component.SetOnLog([&](int, TLogLevel, const std::string& text) {
                if (text.find(" cannot go from ") != std::string::npos) {
                    std::lock_guard guard(lock);
                    illegalMoves.push_back(text);
                }
            });
            const int tasks = 1 + int(random() % 3);
            for (int t = 0; t < tasks; ++t)
                AddCopyTask(component, "s" + std::to_string(t) + ".mkv", random() % 2 == 0);
            const int steps = int(random() % 6);
            for (int step = 0; step < steps; ++step) {
                switch (random() % 5) {
                case 0:
                    if (!started) {
                        {
                            // The stop's run ends first, so that its end is not counted as
                            // this run's (a run that overlaps it is the dedicated test's).
                            std::unique_lock wait(lock);
                            changed.wait_for(wait, std::chrono::seconds(30), [&] {
                                return !stopRun || (!ends.empty() && ends.back().Index == -1);
                            });
                            runStart = ends.size();
                        }
                        component.RunTasks(1 + int(random() % 3));
                        started = true;
                    }
                    break;
                case 1:
                    component.PauseAll();
                    break;
                case 2:
                    component.ResumeAll();
                    break;
                case 3:
                    component.StopAll();
                    stopRun = stopRun || !started;
                    break;
                default:
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
                    break;
                }
            }
            if (random() % 2) {
                component.ResumeAll();
                std::unique_lock wait(lock);
                changed.wait_for(wait, std::chrono::seconds(30), [&] {
                    return !started || (!ends.empty() && ends.back().Index == -1);
                });
            }
        } // destruction stops whatever still runs
        const auto finals = std::count_if(ends.begin() + long(runStart), ends.end(),
                                          [](const TEnd& end) { return end.Index == -1; });
        if (started) {
            EXPECT_EQ(finals, 1);
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.back().Index, -1);
        } else {
            EXPECT_LE(finals, 1);
        }
        EXPECT_TRUE(illegalMoves.empty()) << illegalMoves.front();
    }
}

} // namespace
} // namespace tessaly
