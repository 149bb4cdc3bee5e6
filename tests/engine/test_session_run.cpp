/*
 * Runs whole conversions through TCustomFFmpeg on sample clips and judges them mainly by reading
 * the resulting file back, not just by the session's flags. Most tests build a session with
 * CopySession, attach handlers, then run it either on the calling thread with StartRun(false) or
 * on a worker when the run must be paused, stopped, freed or run beside another. Progress, log and
 * hook handlers let a test act at a known point of the run, so they have to be attached before the
 * start. ReadBack then demuxes the result into counts and codec names for comparison. Files go
 * into the fixture's directory, and gtest builds a new fixture for each test.
 */
#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "support/Conversion.h"
#include "support/TestMedia.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// What a file holds, read back packet by packet.
struct TContents {
    // Types and Codecs run in parallel, both indexed by stream number.
    std::vector<AVMediaType> Types;
    std::vector<std::string> Codecs;
    // Keyed by stream index, with an entry only for streams that delivered a packet. The tests
    // read it with at(), which throws for a silent stream and so fails the test instead of
    // comparing with a zero.
    std::map<int, int> Packets;
    // Describes the first packet of the first video stream, and stays false when there is no video
    // or no video packet.
    bool FirstVideoIsKey = false;
    int64_t Duration = 0; // µs
};

// A file that cannot be opened gives an empty result, not a test failure of its own. The caller
// notices through its own checks: the codec list differs or at() throws.
TContents ReadBack(const std::string& file) {
    TContents contents;
    TInputContextPtr context = test::OpenMedia(file);
    if (!context)
        return contents;
    contents.Duration = context->duration;
    int firstVideo = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        contents.Types.push_back(context->streams[i]->codecpar->codec_type);
        contents.Codecs.push_back(av::avcodec_get_name(context->streams[i]->codecpar->codec_id));
        // Only the first video stream is remembered. Without one the index stays -1, which no
        // packet's stream_index matches.
        if (firstVideo < 0 && contents.Types.back() == AVMEDIA_TYPE_VIDEO)
            firstVideo = int(i);
    }
    TPacketPtr packet(av::av_packet_alloc());
    bool seenVideo = false;
    // Every negative result ends the loop, a read error as well as the end of the file, so damage
    // part-way shows up as a lower packet count.
    while (av::av_read_frame(context.get(), packet.get()) >= 0) {
        ++contents.Packets[packet->stream_index];
        if (packet->stream_index == firstVideo && !seenVideo) {
            seenVideo = true;
            contents.FirstVideoIsKey = packet->flags & AV_PKT_FLAG_KEY;
        }
        // The one packet is reused for every read, so its data reference has to be dropped each
        // time round or the buffers would leak.
        av::av_packet_unref(packet.get());
    }
    return contents;
}

// Gives the tests a way to build a copying session, a way to run it threaded and a directory for
// its files.
class SessionRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // A session that copies the input's streams to the output, with more options first.
    std::unique_ptr<TCustomFFmpeg>
    CopySession(const std::vector<std::string>& inputs, const std::string& output,
                const std::vector<std::pair<std::string, std::string>>& options = {}) {
        // The options are set after the inputs are open and before the output is, so they act on
        // the output. One that must act on an input, such as re, has to be set before
        // OpenInputFile, which is why the rate emulation test builds its session by hand.
        auto session = std::make_unique<TCustomFFmpeg>();
        session->ResetSession();
        for (const std::string& input : inputs) {
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and
            // cannot be used in a function that returns one. After a failure the session is still
            // handed back.
            EXPECT_TRUE(session->OpenInputFile(input)) << session->LastErrorText();
        }
        for (const auto& [name, value] : options)
            session->SetOption(name, value);
        // Only video and audio are given the copy codec. A test whose input has subtitles settles
        // their fate itself, with sn or scodec.
        session->SetOption("vcodec", "copy");
        session->SetOption("acodec", "copy");
        EXPECT_TRUE(session->OpenOutputFile(output)) << session->LastErrorText();
        return session;
    }

    // Runs threaded and waits for the end notification.
    void RunThreaded(TCustomFFmpeg& session, const std::function<void(TCustomFFmpeg&)>& started) {
        // The ASSERT leaves only this helper. The calling test records the failure but carries on
        // with its next line.
        ASSERT_TRUE(test::RunThreaded(session, started)) << "the run ended";
    }

    // Outlives the sessions, which are locals of the test bodies, so the directory is still there
    // while they close their files.
    test::TTempDir Dir;
};

// A stream copy must lose nothing, so each container has to give back the input's packet count for
// both streams, and its duration to within 50,000 µs, or 50 ms.
TEST_F(SessionRun, StreamCopyToMatroskaAndAvi) {
    const std::string source = test::MediaPath("mp4-h264-aac");
    const TContents input = ReadBack(source);
    for (const char* name : {"copy.mkv", "copy.avi", "copy.mp4"}) {
        SCOPED_TRACE(name);
        const std::string output = Dir.File(name);
        auto session = CopySession({source}, output);
        // An unthreaded run is over when StartRun returns, and with no worker to hand out the
        // result is null. The flags can therefore be checked at once.
        EXPECT_EQ(session->StartRun(false), nullptr);
        EXPECT_TRUE(session->Terminated());
        EXPECT_TRUE(session->Finished());
        EXPECT_FALSE(session->ErrorOccurred()) << session->ErrorMessage();

        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
        const TContents copy = ReadBack(output);
        EXPECT_EQ(copy.Codecs, (std::vector<std::string>{"h264", "aac"}));
        // AVI has no edit lists: the AAC priming samples add to its length.
        EXPECT_NEAR(double(copy.Duration), double(input.Duration), 50000);
        EXPECT_EQ(copy.Packets.at(0), input.Packets.at(0));
        EXPECT_EQ(copy.Packets.at(1), input.Packets.at(1));
        EXPECT_TRUE(copy.FirstVideoIsKey);
        EXPECT_EQ(session->StartRun(false), nullptr) << "a session runs once";
    }
}

TEST_F(SessionRun, CopiesStartAtAKeyFrame) {
    // The back half of a program stream starts in the middle of a group of pictures.
    const std::string whole = test::MediaPath("mpeg2-ps");
    const std::string tail = Dir.File("tail.mpg");
    {
        // Drops the first three tenths: of 1,000,000 bytes the copy would begin at offset 300,000.
        // A program stream can be picked up part-way like this, which an MP4 without its index
        // could not.
        const std::string bytes = test::FileBytes(whole);
        std::ofstream(tail, std::ios::binary) << bytes.substr(bytes.size() * 3 / 10);
    }
    const TContents input = ReadBack(tail);
    // This is the test's precondition. If the cut fell on a key frame, the copy would have no
    // leading packets to skip.
    ASSERT_FALSE(input.FirstVideoIsKey) << "the fixture must start between key frames";
    auto session = CopySession({tail}, Dir.File("tail.mkv"));
    session->StartRun(false);
    EXPECT_TRUE(session->Finished()) << session->ErrorMessage();
    const TContents copy = ReadBack(Dir.File("tail.mkv"));
    EXPECT_TRUE(copy.FirstVideoIsKey);
    // The video packets ahead of the first key frame are left out, so the copy must hold fewer
    // than the tail does.
    EXPECT_LT(copy.Packets.at(0), input.Packets.at(0));
}

// A stop leaves the output's name as it was (absent, or the earlier file byte for byte); what
// was converted is a whole, shorter file beside it, or nothing when keep_partial=0.
TEST_F(SessionRun, StopMidRunLeavesTheOutputAsItWas) {
    // The four cases share one directory, so each needs its own output name: new-kept.mkv,
    // new.mkv, old-kept.mkv and old.mkv. The check for leftover temporary files looks at the whole
    // directory and so covers the earlier cases too.
    for (const bool existed : {false, true})
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(existed ? "over an existing file" : "new file") +
                         (keep ? ", kept" : ", removed"));
            const std::string output =
                Dir.File(std::string(existed ? "old" : "new") + (keep ? "-kept" : "") + ".mkv");
            if (existed)
                std::ofstream(output, std::ios::binary) << "an earlier conversion";
            auto session = CopySession({test::MediaPath("mp4-h264-aac")}, output,
                                       {{"keep_partial", keep ? "1" : "0"}});
            // An interval of 0 gives a report per packet, which makes the tenth report a point
            // early in the run that does not depend on the machine's speed.
            session->ReportInterval = 0;
            int reports = 0;
            session->ProgressHandler = [&](TCustomFFmpeg& s, int, int, int, float, float, int64_t,
                                           int) {
                // Compared with == so that the stop is requested once, even if further reports
                // arrive before the run ends.
                if (++reports == 10)
                    s.StopRun();
            };
            RunThreaded(*session, [](TCustomFFmpeg&) {});
            // A stop is neither a finish nor an error: both flags stay false, and a caller has to
            // test both to recognise it.
            EXPECT_FALSE(session->Finished());
            EXPECT_FALSE(session->ErrorOccurred()) << session->ErrorMessage();
            if (existed)
                EXPECT_EQ(test::FileBytes(output), "an earlier conversion");
            else
                EXPECT_FALSE(fs::exists(output));
            EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()), std::vector<std::string>{});
            const std::string partial = test::PartialOutput(output);
            // Covers both settings in one check: the partial file must exist with keep_partial=1
            // and must not with keep_partial=0.
            ASSERT_EQ(fs::exists(partial), keep);
            if (!keep)
                continue;
            TAVProbe probe;
            ASSERT_TRUE(probe.LoadFile(partial, "")) << probe.LastErrorText();
            const TContents copy = ReadBack(partial);
            EXPECT_EQ(copy.Types.size(), 2u);
            // The stop was asked for at the tenth report. A bound of 40 over both streams leaves
            // room for packets already on their way while still proving that the run was cut
            // short.
            EXPECT_LT(copy.Packets.at(0) + copy.Packets.at(1), 40);
        }
}

// Stopped at the first picture, before any packet: the header and trailer alone are no file to
// keep, not even as a partial one. A stop after packets keeps its complete shorter file (above).
TEST_F(SessionRun, AStopBeforeTheFirstPacketLeavesNoHeaderOnlyFile) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an existing file" : "new file");
        const std::string output = Dir.File(existed ? "old.avi" : "new.avi");
        if (existed)
            std::ofstream(output, std::ios::binary) << "an older conversion";
        // Built by hand because CopySession would copy the video. The picture hook needs decoded
        // frames, so the video is encoded to mpeg4 here.
        auto session = std::make_unique<TCustomFFmpeg>();
        session->ResetSession();
        ASSERT_TRUE(session->OpenInputFile(test::MediaPath("mp4-h264-aac")));
        // Without sound no audio packet can reach the file before the first picture does, which
        // the test depends on.
        session->SetOption("an", "");
        session->SetOption("vcodec", "mpeg4");
        ASSERT_TRUE(session->OpenOutputFile(output)) << session->LastErrorText();
        session->CustomHookHandler = [](TCustomFFmpeg& s, TBitmap24&, int, int64_t, bool&, bool&) {
            s.StopRun();
        };
        RunThreaded(*session, [](TCustomFFmpeg&) {});
        EXPECT_FALSE(session->Finished());
        EXPECT_FALSE(session->ErrorOccurred()) << session->ErrorMessage();
        // The flag is already true after the header alone, so it does not mean that there is
        // anything worth keeping.
        EXPECT_TRUE(session->OutputWritten()) << "the header was written";
        if (existed)
            EXPECT_EQ(test::FileBytes(output), "an older conversion");
        else
            EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(fs::exists(test::PartialOutput(output)));
        EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()), std::vector<std::string>{});
    }
}

TEST_F(SessionRun, PauseThenStopEndsTheRun) {
    const std::string output = Dir.File("paused.mkv");
    auto session = CopySession({test::MediaPath("mp4-h264-aac")}, output);
    session->ReportInterval = 0;
    // Both variables are atomic because the handler sets them during the threaded run while the
    // stopper thread reads them.
    std::atomic<int> reports{0};
    std::atomic<bool> paused{false};
    session->ProgressHandler = [&](TCustomFFmpeg& s, int, int, int, float, float, int64_t, int) {
        // The count can only stay at 10 if the pause takes hold before another packet is reported.
        if (++reports == 10) {
            s.PauseRun();
            // Set after PauseRun, so a thread that sees it true knows the pause has already been
            // requested.
            paused = true;
        }
    };
    std::thread stopper;
    // The callback only launches the stopper and returns. The run is held by its pause, so nothing
    // but the stopper's StopRun can end it and let RunThreaded come back.
    RunThreaded(*session, [&](TCustomFFmpeg& s) {
        stopper = std::thread([&s, &paused, &reports] {
            while (!paused)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Gives a packet that slips past the pause time to be counted before the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(s.Running()) << "held by the pause";
            EXPECT_EQ(reports.load(), 10) << "no packet while paused";
            s.StopRun();
        });
    });
    // The stopper uses references to this test's locals, so it has to be joined before they go.
    stopper.join();
    EXPECT_FALSE(session->Finished());
    EXPECT_FALSE(session->ErrorOccurred()) << session->ErrorMessage();
    TAVProbe probe;
    // No keep_partial was given, so this also shows that keeping the partial file is the default.
    EXPECT_TRUE(probe.LoadFile(test::PartialOutput(output), "")) << probe.LastErrorText();
}

TEST_F(SessionRun, LimitsEndTheLoop) {
    const std::string source = test::MediaPath("mp4-h264-aac");
    const TContents input = ReadBack(source);
    // One limit option with its value, and a check that gets both the contents read back and the
    // file's path.
    struct TCase {
        std::string Name, Value;
        std::function<void(const TContents&, const std::string&)> Check;
    } cases[] = {
        {"t", "1",
         [](const TContents& c, const std::string&) {
             // One second is 1,000,000 µs, and the copy may miss it by a tenth.
             EXPECT_NEAR(double(c.Duration), 1000000, 100000);
         }},
        {"fs", "30000",
         [&](const TContents& c, const std::string& file) {
             // The finished file is larger than the 30,000 bytes asked for: the limit decides when
             // the loop ends and is no cap on the size. The lower packet count proves that it did
             // cut the run.
             EXPECT_GT(fs::file_size(file), 30000u);
             EXPECT_LT(c.Packets.at(0), input.Packets.at(0));
         }},
        {"vframes", "10",
         [](const TContents& c, const std::string&) { EXPECT_EQ(c.Packets.at(0), 10); }},
        {"aframes", "5",
         [](const TContents& c, const std::string&) { EXPECT_EQ(c.Packets.at(1), 5); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string output = Dir.File("limit-" + c.Name + ".mkv");
        auto session = CopySession({source}, output, {{c.Name, c.Value}});
        session->StartRun(false);
        // Reaching a limit counts as a normal end, unlike StopRun, which leaves Finished false.
        EXPECT_TRUE(session->Finished()) << session->ErrorMessage();
        c.Check(ReadBack(output), output);
    }
}

TEST_F(SessionRun, TimestampJumpsAreAbsorbedByTheOffset) {
    // The same program stream twice in one file: its clock starts again half-way.
    const std::string twice = Dir.File("twice.mpg");
    {
        const std::string bytes = test::FileBytes(test::MediaPath("mpeg2-ps"));
        // The stream restarts in the middle of the file, so its timestamps jump back there by
        // about the clip's length.
        std::ofstream(twice, std::ios::binary) << bytes << bytes;
    }
    const std::string output = Dir.File("smooth.mkv");
    std::vector<std::string> lines;
    auto session = CopySession({twice}, output, {{"v", "3"}});
    session->LogHandler = [&](int, const std::string& text) { lines.push_back(text); };
    session->StartRun(false);
    ASSERT_TRUE(session->Finished()) << session->ErrorMessage();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               // Searching backwards from position 0 can only match at the start,
                               // so this is a prefix test.
                               return line.rfind("timestamp discontinuity ", 0) == 0;
                           }),
              lines.end());
    // Two passes of about 2 s must add up to 4,000,000 µs, give or take 200,000. If the second
    // pass kept its own times it would lie over the first and the total would be near 2,000,000.
    EXPECT_NEAR(double(ReadBack(output).Duration), 4000000, 200000) << "times run on";
}

TEST_F(SessionRun, RateEmulationReadsInRealTime) {
    TCustomFFmpeg session;
    session.ResetSession();
    // Set before the input is opened, since it governs how that input is read.
    session.SetOption("re", "");
    ASSERT_TRUE(session.OpenInputFile(test::MediaPath("mp4-h264-aac")));
    session.SetOption("vcodec", "copy");
    session.SetOption("acodec", "copy");
    ASSERT_TRUE(session.OpenOutputFile(Dir.File("paced.mkv")));
    // Taken after both files are open, so the time spent on opening them cannot help to reach the
    // minimum. Only a lower bound is checked, which a slow machine cannot fail.
    const auto start = std::chrono::steady_clock::now();
    session.StartRun(false);
    EXPECT_TRUE(session.Finished()) << session.ErrorMessage();
    // A 2 s clip cannot be read faster than its own time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
}

TEST_F(SessionRun, ShortestEndsWithTheShortestInput) {
    const std::string video = test::MediaPath("mp4-h264-aac");
    const std::string sound = test::MediaPath("wav-s16-mono", "1s", 0, 0, 0, 1.0);
    for (bool shortest : {true, false}) {
        SCOPED_TRACE(shortest);
        const std::string output = Dir.File(shortest ? "shortest.mkv" : "longest.mkv");
        // Takes the first stream of each input, so the sound comes from the WAV and not from the
        // MP4's own track. The codec check for pcm_s16le below confirms it.
        std::vector<std::pair<std::string, std::string>> options = {{"map", "0:0"}, {"map", "1:0"}};
        if (shortest)
            options.emplace_back("shortest", "");
        auto session = CopySession({video, sound}, output, options);
        session->StartRun(false);
        EXPECT_TRUE(session->Finished()) << session->ErrorMessage();
        const TContents copy = ReadBack(output);
        EXPECT_EQ(copy.Codecs, (std::vector<std::string>{"h264", "pcm_s16le"}));
        // The accepted ranges are 950,000 to 1,250,000 µs with the option and 1,850,000 to
        // 2,150,000 without it. They do not overlap, so an option without effect would be caught.
        EXPECT_NEAR(double(copy.Duration), shortest ? 1100000 : 2000000, 150000);
    }
}

TEST_F(SessionRun, TwoSessionsAtOnce) {
    auto first = CopySession({test::MediaPath("mp4-h264-aac")}, Dir.File("one.mkv"));
    auto second =
        CopySession({test::MediaPath("mkv-2audio-subs")}, Dir.File("two.avi"), {{"sn", ""}});
    // RunThreaded waits for its session's end, so each call needs a thread of its own for the two
    // runs to overlap.
    std::thread a([&] { RunThreaded(*first, [](TCustomFFmpeg&) {}); });
    std::thread b([&] { RunThreaded(*second, [](TCustomFFmpeg&) {}); });
    a.join();
    b.join();
    EXPECT_TRUE(first->Finished()) << first->ErrorMessage();
    EXPECT_TRUE(second->Finished()) << second->ErrorMessage();
    // The two inputs have no codec in common, so a mix-up between the sessions would show in these
    // lists.
    EXPECT_EQ(ReadBack(Dir.File("one.mkv")).Codecs, (std::vector<std::string>{"h264", "aac"}));
    EXPECT_EQ(ReadBack(Dir.File("two.avi")).Codecs, (std::vector<std::string>{"mpeg4", "vorbis"}));
}

// Two sessions of SVT-AV1 never run at once: the second waits for the first's encoder to be
// freed, a stop ends its wait as a stop (no error, no file), and once the first is freed the
// next runs.
TEST_F(SessionRun, SvtAv1SessionsTakeTurns) {
    // Opening the output has to succeed even while another session holds the encoder, since the
    // wait belongs to the run. Sound is dropped to leave the video encoder alone in the output.
    auto av1Session = [&](const std::string& output) {
        auto session = std::make_unique<TCustomFFmpeg>();
        session->ResetSession();
        EXPECT_TRUE(session->OpenInputFile(test::MediaPath("mp4-h264-aac")));
        session->SetOption("vcodec", "libsvtav1");
        session->SetOption("an", "");
        EXPECT_TRUE(session->OpenOutputFile(Dir.File(output))) << session->LastErrorText();
        return session;
    };
    auto first = av1Session("first.mkv");
    first->ReportInterval = 0;
    std::promise<void> paused;
    std::atomic<bool> once{false};
    first->ProgressHandler = [&](TCustomFFmpeg& s, int, int, int, float, float, int64_t, int) {
        // The exchange lets only the first report through. A second set_value would throw, and a
        // second pause would hold the run again after ResumeRun.
        if (!once.exchange(true)) {
            s.PauseRun();
            paused.set_value();
        }
    };
    std::thread running([&] { RunThreaded(*first, [](TCustomFFmpeg&) {}); });
    // From here on the first session is paused with its encoder in use, which is what the second
    // must run into.
    paused.get_future().wait();

    auto waiting = av1Session("waiting.mkv");
    std::promise<void> waits;
    waiting->LogHandler = [&](int, const std::string& text) {
        // The promise can be set only once, so this relies on the line being logged a single time
        // per wait.
        if (text.starts_with("Waiting for another conversion's libsvtav1 encoder"))
            waits.set_value();
    };
    std::thread second([&] { RunThreaded(*waiting, [](TCustomFFmpeg&) {}); });
    // EXPECT and not ASSERT: leaving the test here would destroy two joinable threads, and that
    // terminates the process.
    EXPECT_EQ(waits.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    waiting->StopRun();
    second.join();
    EXPECT_FALSE(waiting->Finished());
    EXPECT_FALSE(waiting->ErrorOccurred()) << waiting->ErrorMessage();
    EXPECT_FALSE(fs::exists(Dir.File("waiting.mkv")));

    // Resumed only after the waiting session has ended, so the stop and not a freed encoder must
    // have ended that wait.
    first->ResumeRun();
    running.join();
    EXPECT_TRUE(first->Finished()) << first->ErrorMessage();
    // The first session object is still alive here, so it is the end of its run, not its
    // destruction, that lets the next one have the encoder.
    auto next = av1Session("next.mkv");
    RunThreaded(*next, [](TCustomFFmpeg&) {});
    EXPECT_TRUE(next->Finished()) << next->ErrorMessage();
    EXPECT_EQ(ReadBack(Dir.File("next.mkv")).Codecs, (std::vector<std::string>{"av1"}));
}

TEST_F(SessionRun, FailuresAndStartChecks) {
    // A failure before any byte: the name taken for the output (a temporary file beside it) is
    // given back.
    const std::string output = Dir.File("never.mkv");
    // Three maps meet an output with two streams. Opening still succeeds, and the mismatch is
    // reported only when the run starts.
    auto session = CopySession({test::MediaPath("mp4-h264-aac")}, output,
                               {{"map", "0:0"}, {"map", "0:1"}, {"map", "0:1"}});
    ASSERT_FALSE(fs::exists(output));
    // Opening the output has created one temporary file and left the final name untouched.
    ASSERT_EQ(test::TemporaryOutputs(Dir.Path().string()).size(), 1u);
    int terminated = 0;
    // The end notification must come exactly once, for a run that fails at its start too.
    session->TerminateHandler = [&](TCustomFFmpeg&) { ++terminated; };
    session->StartRun(false);
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(session->ErrorOccurred());
    EXPECT_FALSE(session->Finished());
    EXPECT_EQ(session->ErrorMessage(), "Number of stream maps must match number of output streams");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()), std::vector<std::string>{});

    // An existing file stays as it was when the run fails before writing.
    const std::string existing = Dir.File("existing.mkv");
    std::ofstream(existing) << "keep me";
    // A volume of 256 leaves the sound as it is, so 512 asks for a change that needs decoded
    // samples, which a copied stream never has.
    auto refused = CopySession({test::MediaPath("mp4-h264-aac")}, existing, {{"vol", "512"}});
    refused->StartRun(false);
    EXPECT_EQ(refused->ErrorMessage(),
              "-acodec copy and -vol are incompatible (frames are not decoded)");
    // The text written above is 7 bytes long.
    EXPECT_EQ(fs::file_size(existing), 7u);

    // With the flag set, only an output is opened and the missing input is reported. With it clear
    // nothing is opened, and the missing output is what gets named.
    for (bool withInput : {false, true}) {
        TCustomFFmpeg empty;
        empty.ResetSession();
        if (withInput) {
            ASSERT_TRUE(empty.OpenOutputFile(Dir.File("lonely.mkv")));
        }
        std::vector<std::string> lines;
        empty.LogHandler = [&](int level, const std::string& text) {
            lines.push_back(std::to_string(level) + ":" + text);
        };
        // A null result means there is no worker to resume, even though a threaded run was asked
        // for.
        EXPECT_EQ(empty.StartRun(true), nullptr);
        // A threaded start reports its failure from a thread, as a run would.
        empty.WaitForEnd();
        EXPECT_TRUE(empty.Terminated());
        EXPECT_TRUE(empty.ErrorOccurred());
        const std::string expected = withInput ? "Must supply at least one input file"
                                               : "Must supply at least one output file";
        EXPECT_EQ(empty.ErrorMessage(), expected);
        // Comparing the whole list also proves that the error is logged only once, at level -1.
        EXPECT_EQ(lines, std::vector<std::string>{"-1:" + expected});
        EXPECT_FALSE(fs::exists(Dir.File("lonely.mkv")));
    }
}

// A session freed while it runs, or while a stop reports the end of one that never ran, stops
// and joins its threads; the process goes on and what a run wrote is a whole, shorter
// file beside its output.
TEST_F(SessionRun, FreeingASessionEndsItsThreads) {
    const std::string output = Dir.File("freed.mkv");
    auto running = CopySession({test::MediaPath("mp4-h264-aac")}, output, {});
    std::mutex lock;
    std::condition_variable changed;
    bool progressed = false;
    running->ReportInterval = 0;
    // The first report holds the run at its next check: it is surely mid-run when freed.
    running->ProgressHandler = [&](TCustomFFmpeg& session, int, int, int, float, float, int64_t,
                                   int) {
        // The pause is requested before the waiting thread is woken, so the session cannot be
        // freed while its run is still moving freely.
        session.PauseRun();
        std::lock_guard guard(lock);
        progressed = true;
        changed.notify_all();
    };
    // The worker is handed back suspended and does nothing until Resume.
    TFFmpegThread* worker = running->StartRun(true);
    ASSERT_NE(worker, nullptr);
    worker->Resume();
    {
        std::unique_lock wait(lock);
        // The predicate covers a report that came before this wait began, as well as spurious
        // wake-ups. The 30 s limit turns a run that never reports into a failure instead of a
        // hang.
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return progressed; }));
    }
    // Freeing joins the run, so the partial file is complete by the time the probe opens it.
    running.reset(); // paused mid-run
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(test::PartialOutput(output), "")) << probe.LastErrorText();

    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        auto stopped = CopySession({test::MediaPath("mp4-h264-aac")}, Dir.File("stopped.mkv"));
        if (started)
            stopped->StartRun(true); // a worker never resumed
        stopped->StopOrFinish();
        // Nothing is checked afterwards: the test passes if the destructor returns, without a hang
        // or a crash, in both cases.
        stopped.reset();
    }
}

TEST_F(SessionRun, ProgressValues) {
    // Keeps the values of one progress call so that they can be checked after the run.
    struct TReport {
        int Frame, Fps, Ms;
        float Quality, BitRate;
        int64_t Size;
        int Total;
    };
    for (bool withVideo : {true, false}) {
        SCOPED_TRACE(withVideo);
        const std::string output = Dir.File(withVideo ? "progress.mkv" : "sound.mkv");
        std::vector<std::pair<std::string, std::string>> options;
        if (!withVideo)
            options.emplace_back("vn", "");
        auto session = CopySession({test::MediaPath("mp4-h264-aac")}, output, options);
        std::vector<TReport> reports;
        session->ReportInterval = 0;
        session->ProgressHandler = [&](TCustomFFmpeg&, int frame, int fps, int ms, float quality,
                                       float bitRate, int64_t size, int total) {
            reports.push_back({frame, fps, ms, quality, bitRate, size, total});
        };
        session->StartRun(false);
        ASSERT_TRUE(session->Finished()) << session->ErrorMessage();
        ASSERT_GT(reports.size(), 5u) << "one report per packet at interval 0, and the last";
        const TReport& last = reports.back();
        // The frame number ends at the count of video packets written. Without video, both it and
        // the rate are -1.
        EXPECT_EQ(last.Frame, withVideo ? ReadBack(output).Packets.at(0) : -1);
        EXPECT_EQ(last.Fps, withVideo ? 0 : -1) << "0 during the first second";
        EXPECT_EQ(last.Quality, -1.0f) << "a copy has no quantiser";
        EXPECT_NEAR(last.Ms, 2000, 100);
        // The last size equals the finished file's, so the final report must come after the
        // trailer is written.
        EXPECT_EQ(last.Size, int64_t(fs::file_size(output)));
        // The rate is in kilobits per second: 50,000 bytes over 2000 ms are 400,000 bits in 2 s,
        // which gives 200.
        EXPECT_NEAR(last.BitRate, last.Size * 8.0 / (last.Ms / 1000.0) / 1000, 1.0);
        EXPECT_GE(last.Total, 1990);
    }
}

TEST_F(SessionRun, SubtitlesAreDecodedAndEncoded) {
    const std::string output = Dir.File("subtitles.mkv");
    // Video and sound are still copied, so the run mixes copied streams with one that is decoded
    // and encoded again.
    auto session = CopySession({test::MediaPath("mkv-2audio-subs")}, output, {{"scodec", "ass"}});
    std::vector<std::string> lines;
    session->LogHandler = [&](int, const std::string& text) { lines.push_back(text); };
    session->StartRun(false);
    ASSERT_TRUE(session->Finished()) << session->ErrorMessage();
    const TContents copy = ReadBack(output);
    EXPECT_EQ(copy.Codecs, (std::vector<std::string>{"mpeg4", "vorbis", "ass"}));
    EXPECT_EQ(copy.Packets.at(2), 3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stream mapping:"), lines.end());
    // Input stream 3 becomes output stream 2, because one of the three streams before it is not
    // taken.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Stream #0.3 -> #0.2"), lines.end());
}

} // namespace
} // namespace tessaly
