// The pipelined run (encoding and muxing on a thread of their own) against the one-thread run:
// the same files from the same options, and the same ends to a stop, a pause or a failure.
#include "engine/FFmpeg.h"
#include "media/AVProbe.h"
#include "media/Cores.h"
#include "support/Conversion.h"
#include "support/MediaCheck.h"
#include "support/TestMedia.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using TOptions = std::vector<std::pair<std::string, std::string>>;

// Inputs, each with the options said before it, and the output's options.
struct TRunCase {
    // Shown through SCOPED_TRACE when a check fails; RunCase itself never reads it.
    std::string Name;
    // The order here gives the inputs their numbers, which the map options use: with two inputs,
    // "1:0" takes a stream of the second one.
    std::vector<std::pair<TOptions, std::string>> Inputs;
    // A list of pairs and not a map, because a name may come twice and the order is kept: the
    // cases with two inputs say "map" two times.
    TOptions Output;
    // Without the dot, which the tests put in when they build the output's name. RunCase takes the
    // finished name and does not look at this.
    std::string Extension;
    // Called with the session before the run (hooks, handlers).
    std::function<void(TCustomFFmpeg&)> Prepare{};
};

// Returns an empty string for a finished run and otherwise the reason, so that callers compare
// with "" and a failed check prints what went wrong. A thread count of 0 leaves the number to the
// engine; the default of 1 holds both modes to the same. Messages are appended to log when one is
// given.
std::string RunCase(const TRunCase& run, bool pipelined, const std::string& output, int threads = 1,
                    std::string* log = nullptr) {
    TCustomFFmpeg session;
    session.ResetSession();
    // The same codec threads in both modes: the same bytes.
    session.Config().SetThreadCount(threads);
    // Set before the inputs are opened, so that messages from the set-up are caught as well as
    // those of the run. The lambda keeps the caller's pointer, and the session is gone before the
    // caller's string is.
    if (log)
        session.LogHandler = [log](int, const std::string& text) { *log += text + "\n"; };
    for (const auto& [options, input] : run.Inputs) {
        for (const auto& [name, value] : options)
            session.SetOption(name, value);
        if (!session.OpenInputFile(input))
            return session.LastErrorText();
    }
    // The one setting that depends on the mode: all else in this function is the same for both
    // runs.
    session.SetOption("pipeline", pipelined ? "1" : "0");
    for (const auto& [name, value] : run.Output)
        session.SetOption(name, value);
    if (!session.OpenOutputFile(output))
        return session.LastErrorText();
    // Most cases leave this empty, and calling an empty std::function throws, hence the test.
    if (run.Prepare)
        run.Prepare(session);
    // The outcome is read on the very next lines, so this relies on the call coming back only when
    // the run is over.
    session.StartRun(false);
    if (session.ErrorOccurred())
        return session.ErrorMessage();
    // No error does not yet mean success: a stopped run has neither failed nor finished, and must
    // not pass for a good one.
    return session.Finished() ? "" : "not finished";
}

// Every stream's codec, packet count, data digest and times.
std::string Fingerprint(const std::string& file) {
    // Built from the streams as they are read back, not from the file's raw bytes, so a difference
    // that is in the container's own fields alone does not count. As text, a mismatch shows in the
    // test's message which stream or time differs.
    std::ostringstream text;
    for (const test::TStreamSummary& stream : test::ReadStreams(file)) {
        text << stream.Codec << " " << stream.Packets << " " << stream.Digest << " [";
        for (int64_t time : stream.Times)
            text << time << " ";
        text << "]\n";
    }
    return text.str();
}

class Pipeline : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the libraries are bound before any session or
    // probe is made.
    static void SetUpTestSuite() { test::BindLibraries(); }
    // The fixture is made anew for each test, so tests do not see one another's files.
    test::TTempDir Dir;
};

// Runs each case first on one thread and then pipelined, and compares what the two runs wrote. The
// one-thread result is the reference; nothing here says what the right content would be.
TEST_F(Pipeline, BothModesWriteTheSameFiles) {
    const std::string clip = test::MediaPath("mp4-h264-aac");
    const std::string mono = test::MediaPath("wav-s16-mono", "1s", 0, 0, 0, 1.0);
    const TOptions divx = {
        {"vcodec", "mpeg4"}, {"s", "240x176"}, {"acodec", "libmp3lame"}, {"ab", "64000"}};
    // Takes the base options by value, so the shared list stays as it is. with(divx, {{"r",
    // "15"}}) gives the four divx pairs followed by the rate.
    auto with = [](TOptions options, const TOptions& more) {
        options.insert(options.end(), more.begin(), more.end());
        return options;
    };
    const std::string vstats = Dir.File("vstats");
    const TRunCase cases[] = {
        {"encode with scale and rate", {{{}, clip}}, with(divx, {{"r", "15"}}), "avi"},
        {"thirty to twenty-five",
         {{{}, test::MediaPath("avi-mpeg4-mp3", "30fps", 320, 240, 30)}},
         with(divx, {{"r", "25"}}),
         "avi"},
        {"variable rate kept",
         {{{}, test::MediaPath("mkv-h264-vfr")}},
         {{"vcodec", "mpeg4"}},
         "mkv"},
        {"sound layout switch",
         {{{}, test::MediaPath("ts-layout-switch")}},
         {{"acodec", "aac"}},
         "mkv"},
        {"late sound filled by async",
         {{{}, clip}, {{{"itsoffset", "0.5"}}, test::MediaPath("wav-s16-mono")}},
         {{"map", "0:0"},
          {"map", "1:0"},
          {"vcodec", "mpeg4"},
          {"acodec", "pcm_s16le"},
          {"async", "1"}},
         "mkv"},
        {"shortest of two inputs",
         {{{}, clip}, {{}, mono}},
         {{"map", "0:0"}, {"map", "1:0"}, {"vcodec", "mpeg4"}, {"acodec", "aac"}, {"shortest", ""}},
         "mkv"},
        {"time limit", {{{}, clip}}, with(divx, {{"t", "1.3"}}), "avi"},
        {"size limit", {{{}, clip}}, with(divx, {{"fs", "60000"}}), "avi"},
        {"picture limit", {{{}, clip}}, with(divx, {{"vframes", "17"}}), "avi"},
        {"copy with a time limit",
         {{{}, clip}},
         {{"vcodec", "copy"}, {"acodec", "copy"}, {"t", "1.1"}},
         "mkv"},
        {"subtitles",
         {{{}, test::MediaPath("mkv-subs")}},
         {{"vcodec", "mpeg4"}, {"acodec", "copy"}},
         "mkv"},
        {"filters", {{{}, clip}}, with(divx, {{"vfilters", "hflip"}, {"af", "volume=0.5"}}), "avi"},
        {"plug-in",
         {{{}, clip}},
         with(divx, {{"vhook", std::string(DRAWBOX_HOOK) + " 8 8 64 32 ff0000"}}),
         "avi"},
        {"custom hook",
         {{{}, clip}},
         divx,
         "avi",
         [](TCustomFFmpeg& session) {
             // Draws a short line whose place depends on the picture's number, so a picture handed
             // over with another number, or out of turn, changes the encoded data and with it the
             // fingerprint.
             session.CustomHookHandler = [](TCustomFFmpeg&, TBitmap24& bitmap, int frame, int64_t,
                                            bool& update, bool&) {
                 uint8_t* row = bitmap.Scanline(10);
                 // Sets the middle byte of 20 neighbouring three-byte pixels. The line moves one
                 // pixel per picture and starts again after 40; at its furthest it ends at pixel
                 // 19 + 39 = 58, which is byte 3 x 58 + 1 = 175 of the row.
                 for (int x = 0; x < 20; ++x)
                     row[3 * (x + frame % 40) + 1] = 255;
                 update = true;
             };
         }},
        {"statistics file", {{{}, clip}}, with(divx, {{"vstats_file", vstats}}), "avi"},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Indexed by the mode itself: false is 0, the one-thread run, and true is 1, the pipelined
        // one.
        std::string fingerprints[2], statistics[2];
        for (const bool pipelined : {false, true}) {
            // The two modes need names of their own, but cases with the same extension share them:
            // a later case writes over files that have been fingerprinted by then.
            const std::string output =
                Dir.File(std::string(pipelined ? "piped." : "plain.") + c.Extension);
            // A failed ASSERT leaves the whole test, so the cases after it are not tried.
            ASSERT_EQ(RunCase(c, pipelined, output), "") << (pipelined ? "pipelined" : "plain");
            fingerprints[pipelined] = Fingerprint(output);
            statistics[pipelined] = test::FileBytes(vstats);
            // Both modes write their statistics to the same path, so the first run's file must go
            // before the second run, which could otherwise be credited with it. Removing a file
            // that is not there is no error, which suits the cases without statistics.
            fs::remove(vstats);
        }
        // Two empty fingerprints would be equal too, so this keeps a pair of files without streams
        // from passing.
        EXPECT_FALSE(fingerprints[0].empty());
        EXPECT_EQ(fingerprints[1], fingerprints[0]);
        EXPECT_EQ(statistics[1], statistics[0]);
    }
}

// With automatic threads the set-up decodes a source's first pictures to weigh decoding
// against encoding, reading their packets ahead: the run must still get every packet of every
// stream in its order, however the file ends (within the read-ahead, too) and whatever threads
// the decoder is given. Encoders without threads of their own keep the bytes comparable.
TEST_F(Pipeline, WeighingTheDecoderLosesNoPacket) {
    if (UsableCores() < 2)
        GTEST_SKIP() << "the decoder is weighed only with two cores or more";
    const TOptions raw = {{"vcodec", "rawvideo"}, {"acodec", "pcm_s16le"}, {"scodec", "copy"}};
    const TRunCase cases[] = {
        {"h264 and aac", {{{}, test::MediaPath("mp4-h264-aac")}}, raw, "nut"},
        {"ten pictures, all read ahead",
         {{{}, test::MediaPath("mp4-h264-aac", "ten", 0, 0, 25, 0.4)}},
         raw,
         "nut"},
        {"packets of unused streams read ahead too",
         {{{}, test::MediaPath("mkv-2audio-subs")}},
         raw,
         "mkv"},
        {"10-bit HEVC scaled",
         {{{}, test::MediaPath("mkv-hevc10-hdr")}},
         {{"vcodec", "rawvideo"}, {"s", "160x90"}, {"an", ""}},
         "nut"},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string plain = Dir.File("plain." + c.Extension);
        const std::string piped = Dir.File("piped." + c.Extension);
        std::string log;
        ASSERT_EQ(RunCase(c, false, plain), "");
        // Unlike the reference above, this run gets 0 threads, so that the engine chooses and the
        // weighing takes place.
        ASSERT_EQ(RunCase(c, true, piped, 0, &log), "");
        // Shows that the threads really were shared out in this run; without it the equal
        // fingerprints below could come from a run that read nothing ahead.
        EXPECT_NE(log.find("Threads for stream #0.0: decoding "), std::string::npos) << log;
        EXPECT_FALSE(Fingerprint(plain).empty());
        EXPECT_EQ(Fingerprint(piped), Fingerprint(plain));
    }
}

// x265 and SVT-AV1 count the host's cores: a process allowed one core (a cluster's task, a
// share of several files) tells them so, unless the user's own parameters say otherwise.
TEST_F(Pipeline, EncodersThatCountTheHostsCoresAreToldTheSessions) {
    cpu_set_t all, one;
    // Kept to be put back at the end. The 0 stands for the calling thread.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    // Core 0 may itself be barred to this process, so the lowest allowed one is looked for: with
    // cores 2 and 3 allowed, first ends at 2.
    while (!CPU_ISSET(first, &all))
        ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Comes before any session is made, since threads started later inherit the mask of the thread
    // that starts them.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    struct TCase {
        const char* Name;
        TOptions Options;
        const char* Extension;
        const char* Said; // "" when nothing is to be added
    };
    const TCase cases[] = {
        {"x265",
         {{"vcodec", "libx265"}, {"an", ""}},
         "mkv",
         "libx265 on the session's cores (pools=1)"},
        {"x265 with the user's pools",
         {{"vcodec", "libx265"}, {"x265-params", "log-level=error:pools=1"}, {"an", ""}},
         "mkv",
         ""},
        {"SVT-AV1",
         {{"vcodec", "libsvtav1"}, {"an", ""}},
         "webm",
         "libsvtav1 on the session's cores (lp=1)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string log;
        const TRunCase run{c.Name,
                           {{{}, test::MediaPath("mp4-h264-aac", "ten", 0, 0, 25, 0.4)}},
                           c.Options,
                           c.Extension};
        // An EXPECT and not an ASSERT: leaving the test here would skip the call at its end that
        // gives the cores back.
        EXPECT_EQ(RunCase(run, true, Dir.File(std::string("out.") + c.Extension), 0, &log), "");
        // An empty text has the terminating zero as its first character, which counts as false.
        // Then the wording common to both notes is searched for, not "pools=1", which the user's
        // own parameters contain as well.
        if (*c.Said)
            EXPECT_NE(log.find(c.Said), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("on the session's cores"), std::string::npos) << log;
    }
    // The tests that follow run on this same thread, and would otherwise be left with one core.
    sched_setaffinity(0, sizeof all, &all);
}

TEST_F(Pipeline, TwoPassesGiveTheSameStatisticsAndFile) {
    std::string logs[2], files[2];
    for (const bool pipelined : {false, true}) {
        const std::string log = Dir.File(pipelined ? "piped" : "plain");
        const TOptions common = {
            {"vcodec", "mpeg4"}, {"b", "300000"}, {"passlogfile", log}, {"an", ""}};
        // The order matters: the second pass works from the statistics that the first one left
        // under the shared log name.
        for (const char* pass : {"1", "2"}) {
            TOptions options = common;
            options.emplace_back("pass", pass);
            const std::string output = Dir.File(log + "-pass" + pass + ".avi");
            ASSERT_EQ(RunCase({"pass", {{{}, test::MediaPath("mp4-h264-aac")}}, options, "avi"},
                              pipelined, output),
                      "");
            // Written in both passes, so what remains for the comparison is the second pass's
            // file.
            files[pipelined] = Fingerprint(output);
        }
        // The engine adds "-0.log" to the name given as passlogfile.
        logs[pipelined] = test::FileBytes(log + "-0.log");
    }
    // A real log, not two empty ones that would compare equal.
    EXPECT_GT(logs[0].size(), 100u);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(files[1], files[0]);
}

// The run's CPU time: both of a pipelined run's threads count.
double CpuSeconds() {
    timespec now{};
    // Sums the time of all the process's threads, the test's own included, so a single reading
    // says little and the difference between two is what counts. A sleeping thread adds nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The parameter is the mode, true for pipelined: each test below runs once with either value.
class PipelineModes : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // A threaded encoding run of a longer clip; started is called before the worker goes.
    void RunThreaded(TCustomFFmpeg& session, const std::string& output,
                     const std::function<void(TCustomFFmpeg&)>& started) {
        // The tests set their handlers and report interval before they call this, so they count on
        // the reset leaving those in place.
        session.ResetSession();
        ASSERT_TRUE(
            session.OpenInputFile(test::MediaPath("mp4-h264-aac", "long", 320, 240, 25, 12.0)));
        session.SetOption("pipeline", GetParam() ? "1" : "0");
        session.SetOption("vcodec", "mpeg4");
        session.SetOption("acodec", "libmp3lame");
        ASSERT_TRUE(session.OpenOutputFile(output)) << session.LastErrorText();
        // The callers check the outcome as soon as this returns, so it has to wait for the worker
        // to end.
        ASSERT_TRUE(test::RunThreaded(session, started)) << "the run ended";
    }

    test::TTempDir Dir;
};

// What a stopped run wrote is whole, beside the output's name.
TEST_P(PipelineModes, AStopGivesACompleteShorterFile) {
    TCustomFFmpeg session;
    session.ReportInterval = 0;
    // Atomic because the handler may be called on a thread other than the test's.
    std::atomic<int> reports{0};
    session.ProgressHandler = [&](TCustomFFmpeg& s, int, int, int, float, float, int64_t, int) {
        // Equal and not "at least", so the stop is asked for once, even if more reports arrive
        // before it takes effect.
        if (++reports == 20)
            s.StopRun();
    };
    const std::string output = Dir.File("stopped.avi");
    RunThreaded(session, output, [](TCustomFFmpeg&) {});
    // A stop is an end of its own kind: not finished, and not an error either.
    EXPECT_FALSE(session.Finished());
    EXPECT_FALSE(session.ErrorOccurred()) << session.ErrorMessage();
    EXPECT_FALSE(fs::exists(output));
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(test::PartialOutput(output), "")) << probe.LastErrorText();
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_GT(info.Duration, 0);
    // Durations are in microseconds, so the limit is 6 s, half of the clip.
    EXPECT_LT(info.Duration, 6000000) << "stopped well before the end of 12 s";
}

TEST_P(PipelineModes, APausedRunHoldsEveryThreadAndGoesOnWhenResumed) {
    TCustomFFmpeg session;
    session.ReportInterval = 0;
    // Guards reports, which the handler changes and the watcher reads from another thread.
    std::mutex lock;
    std::condition_variable reported;
    int reports = 0;
    session.ProgressHandler = [&](TCustomFFmpeg& s, int, int, int, float, float, int64_t, int) {
        std::lock_guard guard(lock);
        // The pause is asked for from inside the handler with the lock held, so PauseRun must
        // return and not wait here: the watcher needs this lock to go on.
        if (++reports == 5)
            s.PauseRun();
        reported.notify_all();
    };
    const std::string output = Dir.File("paused.avi");
    // Declared out here because it outlives the callback that starts it. This test's own thread is
    // busy in RunThreaded until the run ends, so another one has to watch the pause and end it.
    std::thread watcher;
    RunThreaded(session, output, [&](TCustomFFmpeg& s) {
        watcher = std::thread([&s, &lock, &reported, &reports] {
            {
                std::unique_lock wait(lock);
                // The condition is tested before the first wait, so a fifth report that came early
                // is not missed. The time limit turns a run that never reports into a failure
                // instead of a hang.
                ASSERT_TRUE(
                    reported.wait_for(wait, std::chrono::minutes(1), [&] { return reports >= 5; }));
            }
            // Held: the process stops using the processor (a quarter second with under 10 ms
            // of work), however long that takes to show on a loaded machine.
            bool idle = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!idle && std::chrono::steady_clock::now() < deadline) {
                const double before = CpuSeconds();
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                // Readings of 1.200 s and 1.204 s differ by 0.004 and count as idle; 1.200 s and
                // 1.350 s do not, and the loop measures again.
                idle = CpuSeconds() - before < 0.01;
            }
            EXPECT_TRUE(idle) << "a paused run kept working";
            EXPECT_TRUE(s.Running()) << "held, not ended";
            {
                std::lock_guard guard(lock);
                // Still the count at which the handler paused: a sixth report would mean that some
                // thread went on.
                EXPECT_EQ(reports, 5) << "no progress while paused";
            }
            s.ResumeRun();
        });
    });
    // Needed before the test's locals go, since the watcher uses them by reference; destroying a
    // thread that was not joined would also end the program.
    watcher.join();
    EXPECT_TRUE(session.Finished()) << session.ErrorMessage();
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_NEAR(info.Duration / 1e6, 12.0, 0.2) << "the whole clip after the resume";
}

TEST_P(PipelineModes, PreviewAndProgressReachTheOwner) {
    TCustomFFmpeg session;
    session.ReportInterval = 0;
    std::atomic<int> reports{0}, lastFrame{0};
    std::atomic<int64_t> lastSize{0};
    session.ProgressHandler = [&](TCustomFFmpeg&, int frame, int, int, float, float, int64_t size,
                                  int) {
        ++reports;
        lastFrame = frame;
        lastSize = size;
    };
    const std::string output = Dir.File("progress.avi");
    RunThreaded(session, output, [](TCustomFFmpeg&) {});
    ASSERT_TRUE(session.Finished()) << session.ErrorMessage();
    EXPECT_GT(reports.load(), 10);
    // 12 s at 25 pictures a second make 300.
    EXPECT_EQ(lastFrame.load(), 300) << "the final report counts every picture";
    // Holds only if the last report comes after everything, the container's closing data included,
    // is in the file.
    EXPECT_EQ(uint64_t(lastSize.load()), fs::file_size(output));
}

TEST_P(PipelineModes, AWriteFailureIsTheRunsErrorNamingTheFile) {
    // A device that takes nothing: every write fails.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TCustomFFmpeg session;
    session.ResetSession();
    ASSERT_TRUE(session.OpenInputFile(test::MediaPath("mp4-h264-aac")));
    session.SetOption("pipeline", GetParam() ? "1" : "0");
    // The name has no extension to tell the container from, so it is said outright.
    session.SetOption("f", "avi");
    session.SetOption("vcodec", "mpeg4");
    // Opening the device works; it is the writing that fails, so the error is expected from the
    // run and not from here.
    ASSERT_TRUE(session.OpenOutputFile("/dev/full")) << session.LastErrorText();
    session.StartRun(false);
    EXPECT_TRUE(session.ErrorOccurred());
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the message begins with that text. Whatever reason follows is left open.
    EXPECT_EQ(session.ErrorMessage().rfind("Could not write '/dev/full'", 0), 0u)
        << session.ErrorMessage();
}

// Bool() gives false and true, and the lambda turns them into readable endings, as in
// BothModes/PipelineModes.AStopGivesACompleteShorterFile/Pipelined. Such names may hold letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(BothModes, PipelineModes, ::testing::Bool(),
                         [](const auto& mode) { return mode.param ? "Pipelined" : "OneThread"; });

} // namespace
} // namespace tessaly
