/*
 * Converts sample media through TCustomFFmpeg sessions and judges the results from the written
 * files: stream properties, raw samples, first packet times and picture counts. Most tests go
 * through the fixture's Convert, which returns an error text that is empty on success, and several
 * then hand the output to Check or probe it themselves. The audio offset test drives a session
 * step by step because it needs two inputs. Two tests hang a handler on their own session and pass
 * that session to Convert, so they can watch or stop the run from inside.
 */
#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "support/Conversion.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Filled by position, so the order of the fields matters. Trailing fields may be left out:
// {"mpeg4", 320, 240, 25} means video only, two seconds long.
struct TExpected {
    const char* VideoCodec = nullptr; // nullptr: no video
    int Width = 0, Height = 0;
    double Fps = 0;
    const char* AudioCodec = nullptr; // nullptr: no audio
    int SampleRate = 0, Channels = 0;
    double Seconds = 2.0;
};

class SessionConvert : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // Converts with options before the input and before the output; the run's error, if any.
    std::string Convert(const std::string& input, const std::string& output,
                        const test::TOptions& inputOptions, const test::TOptions& outputOptions,
                        TCustomFFmpeg* session = nullptr) {
        // Used when the caller passes no session, so that such a conversion inherits no handlers
        // or state from an earlier one. Note that test::Convert takes the output options first,
        // the reverse of this method's order.
        TCustomFFmpeg local;
        return test::Convert(session ? *session : local, input, output, outputOptions,
                             inputOptions);
    }

    // Probes a file and compares it with the expected values. A fatal failure here returns from
    // Check only; the calling test carries on.
    static void Check(const std::string& file, const TExpected& expected) {
        SCOPED_TRACE(file);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file, "")) << probe.LastErrorText();
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        // Duration is in microseconds: 2040000 gives 2.04 s, which is within the tolerance. The
        // slack leaves room for audio codecs that work in whole frames.
        EXPECT_NEAR(info.Duration / 1e6, expected.Seconds, 0.1);
        // A null codec name demands zero streams of that kind, so a stray stream fails the check
        // as well as a lost one.
        EXPECT_EQ(probe.VideoStreamCount(), expected.VideoCodec ? 1 : 0);
        EXPECT_EQ(probe.AudioStreamCount(), expected.AudioCodec ? 1 : 0);
        if (expected.VideoCodec) {
            TProbeVideoInfo video;
            probe.QueryVideoStream(-1, video);
            EXPECT_STREQ(video.CodecName, expected.VideoCodec);
            EXPECT_EQ(video.Width, expected.Width);
            EXPECT_EQ(video.Height, expected.Height);
            // The cast comes before the division, otherwise a rate such as 30000/1001 would be cut
            // to 29.
            EXPECT_NEAR(double(video.FrameRateNum) / video.FrameRateDen, expected.Fps, 0.01);
        }
        if (expected.AudioCodec) {
            TProbeAudioInfo audio;
            probe.QueryAudioStream(-1, audio);
            EXPECT_STREQ(audio.CodecName, expected.AudioCodec);
            EXPECT_EQ(audio.SampleRate, expected.SampleRate);
            EXPECT_EQ(audio.Channels, expected.Channels);
        }
    }

    // GoogleTest builds a new fixture for each test, so tests do not share this directory, while
    // conversions within one test can find each other's files.
    test::TTempDir Dir;
};

// Rows that name no codec rely on what the container or the target picks. In the cropping row the
// 320x240 source loses 16 lines at top and bottom and gains 32 columns on each side: 240 - 32 =
// 208 and 320 + 64 = 384.
TEST_F(SessionConvert, FullConversions) {
    const std::string mp4 = test::MediaPath("mp4-h264-aac");
    struct TCase {
        std::string Input, Output;
        // Before goes ahead of the input and After ahead of the output; Before is empty in all
        // rows here.
        std::vector<std::pair<std::string, std::string>> Before, After;
        TExpected Expected;
    } cases[] = {
        {mp4,
         "divx.avi",
         {},
         {{"vcodec", "mpeg4"},
          {"vtag", "DIVX"},
          {"s", "640x480"},
          {"r", "25"},
          {"b", "1000000"},
          {"acodec", "libmp3lame"},
          {"ab", "128000"}},
         {"mpeg4", 640, 480, 25, "mp3", 44100, 2}},
        {test::MediaPath("avi-mpeg4-mp3"),
         "h264.mp4",
         {},
         {{"vcodec", "libx264"}, {"acodec", "aac"}},
         {"h264", 320, 240, 25, "aac", 44100, 2}},
        {test::MediaPath("wav-s16-mono"),
         "stereo.wav",
         {},
         {{"ar", "44100"}, {"ac", "2"}},
         {nullptr, 0, 0, 0, "pcm_s16le", 44100, 2}},
        {test::MediaPath("wav-u8"),
         "u8.mp3",
         {},
         {{"ar", "44100"}},
         {nullptr, 0, 0, 0, "mp3", 44100, 1}},
        {test::MediaPath("avi-mpeg4-mp3", "30fps", 320, 240, 30),
         "25fps.avi",
         {},
         {{"r", "25"}},
         {"mpeg4", 320, 240, 25, "mp3", 44100, 2, 2.07}},
        {mp4,
         "vcd.mpg",
         {},
         {{"target", "pal-vcd"}},
         {"mpeg1video", 352, 288, 25, "mp2", 44100, 2}},
        {mp4,
         "dvd.mpg",
         {},
         {{"target", "pal-dvd"}},
         {"mpeg2video", 720, 576, 25, "ac3", 48000, 2}},
        {mp4,
         "cropped.avi",
         {},
         {{"croptop", "16"}, {"cropbottom", "16"}, {"padleft", "32"}, {"padright", "32"}},
         {"mpeg4", 384, 208, 25, "mp3", 44100, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string output = Dir.File(c.Output);
        // A non-fatal check, so one failing row does not keep the rest from running.
        EXPECT_EQ(Convert(c.Input, output, c.Before, c.After), "");
        Check(output, c.Expected);
    }
    // Reopens the first row's output, because TExpected has no field for the codec tag that "vtag"
    // sets.
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Dir.File("divx.avi"), ""));
    EXPECT_EQ(probe.FormatContext()->streams[0]->codecpar->codec_tag, MKTAG('D', 'I', 'V', 'X'));
}

// The samples of a 16-bit PCM WAV file, after its "data" chunk header.
std::vector<int16_t> WavSamples(const std::string& file) {
    const std::string bytes = test::FileBytes(file);
    size_t data = bytes.find("data");
    std::vector<int16_t> samples;
    // Skips the four-letter chunk name and its four-byte size. When "data" is not found, the npos
    // test ends the loop before any byte is read and the result is empty. Samples are
    // little-endian: bytes 0x34 0x12 give 0x1234.
    for (size_t i = data + 8; data != std::string::npos && i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return samples;
}

// Times of the first packet of each stream, in seconds.
std::vector<double> FirstPacketTimes(const std::string& file) {
    std::vector<double> times;
    TInputContextPtr context = test::OpenMedia(file);
    // The empty result is caught by the caller's check on the number of streams.
    if (!context)
        return times;
    // -1 marks a stream for which no timed packet has been seen yet.
    times.assign(context->nb_streams, -1);
    TPacketPtr packet(av::av_packet_alloc());
    while (av::av_read_frame(context.get(), packet.get()) >= 0) {
        // Packet times count in the stream's time base: 500 ticks of 1/1000 s become 0.5.
        double& first = times[size_t(packet->stream_index)];
        if (first < 0 && packet->pts != AV_NOPTS_VALUE)
            first = double(packet->pts) * av_q2d(context->streams[packet->stream_index]->time_base);
        // The same packet is reused for the next read, so its data must be released first.
        av::av_packet_unref(packet.get());
    }
    return times;
}

TEST_F(SessionConvert, VolumeScalesAndClipsSamples) {
    const std::string input = test::MediaPath("wav-s16-mono");
    const std::string output = Dir.File("loud.wav");
    // A volume of 512 is expected to double the samples: 10000 becomes 20000, while 20000 would
    // become 40000 and is clipped to 32767.
    ASSERT_EQ(Convert(input, output, {}, {{"vol", "512"}}), "");
    const auto before = WavSamples(input), after = WavSamples(output);
    // Rate and channels are left alone, so equal counts let samples be compared index by index.
    // The minimum size below keeps an empty file from passing.
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(before.size(), 1000u);
    for (size_t i = 0; i < before.size(); i += 97)
        EXPECT_EQ(after[i], std::clamp(before[i] * 2, -32768, 32767)) << i;
}

TEST_F(SessionConvert, AsyncFillsLateAudioWithSilence) {
    // The audio input starts half a second after the video.
    for (bool async : {true, false}) {
        SCOPED_TRACE(async);
        TCustomFFmpeg session;
        session.ResetSession();
        ASSERT_TRUE(session.OpenInputFile(test::MediaPath("mp4-h264-aac")));
        // Must be set between the two opens: it applies to the input opened next, so the video
        // keeps its own start.
        session.SetOption("itsoffset", "0.5");
        ASSERT_TRUE(session.OpenInputFile(test::MediaPath("wav-s16-mono")));
        // A list of pairs, since "map" occurs twice and its order decides the output: video
        // becomes stream 0 and audio stream 1, the index checked at the end.
        for (auto [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"map", "0:0"},
                                                              {"map", "1:0"},
                                                              {"vcodec", "copy"},
                                                              {"acodec", "pcm_s16le"},
                                                              {"ar", "22050"}})
            session.SetOption(name, value);
        if (async)
            session.SetOption("async", "1");
        const std::string output = Dir.File(async ? "async.mkv" : "plain.mkv");
        ASSERT_TRUE(session.OpenOutputFile(output)) << session.LastErrorText();
        session.StartRun(false);
        // StartRun's outcome is read from the session afterwards, before the file is examined.
        ASSERT_TRUE(session.Finished()) << session.ErrorMessage();
        auto times = FirstPacketTimes(output);
        ASSERT_EQ(times.size(), 2u);
        EXPECT_NEAR(times[1], async ? 0.0 : 0.5, 0.03) << "silence fills the start";
    }
}

TEST_F(SessionConvert, DroppingFromThirtyToTwentyFive) {
    const std::string output = Dir.File("dropped.avi");
    ASSERT_EQ(Convert(test::MediaPath("avi-mpeg4-mp3", "30fps", 320, 240, 30), output, {},
                      {{"r", "25"}, {"an", ""}}),
              "");
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, ""));
    // The count comes from the container, without decoding. 61 pictures last about 2.03 s, which
    // at 25 fps makes roughly 51.
    AVFormatContext* context = probe.FormatContext();
    // 61 pictures at 30 fps: about one in six is dropped.
    EXPECT_NEAR(double(context->streams[0]->nb_frames), 61.0 * 5 / 6, 3.0);
}

TEST_F(SessionConvert, TwoPassesShareTheirLog) {
    const std::string log = Dir.File("passes");
    const std::vector<std::pair<std::string, std::string>> common = {
        {"vcodec", "mpeg4"}, {"b", "300000"}, {"passlogfile", log}, {"an", ""}};
    // Copies the shared options, so both passes use the same log name and differ only in the pass
    // number.
    auto withPass = [&](const char* pass) {
        auto options = common;
        options.emplace_back("pass", pass);
        return options;
    };
    ASSERT_EQ(Convert(test::MediaPath("mp4-h264-aac"), Dir.File("pass1.avi"), {}, withPass("1")),
              "");
    // Fatal, because the second pass reads the log that the first one leaves under this name.
    ASSERT_TRUE(fs::exists(log + "-0.log"));
    EXPECT_GT(fs::file_size(log + "-0.log"), 100u);
    ASSERT_EQ(Convert(test::MediaPath("mp4-h264-aac"), Dir.File("pass2.avi"), {}, withPass("2")),
              "");
    Check(Dir.File("pass2.avi"), {"mpeg4", 320, 240, 25});
    // With the log gone, a second pass has to fail with an error that names the file.
    fs::remove(log + "-0.log");
    EXPECT_EQ(Convert(test::MediaPath("mp4-h264-aac"), Dir.File("pass3.avi"), {}, withPass("2")),
              "creat open fail: " + log + "-0.log");
}

TEST_F(SessionConvert, StopDuringDuplicationEndsAtOnce) {
    // One picture a second made into fifty: a stop asked for before the copies ends them.
    TCustomFFmpeg session;
    // Stops the session from inside its own run, at the first log line that reports duplication.
    session.LogHandler = [&](int, const std::string& text) {
        if (text.rfind("*** ", 0) == 0 && text.find("dup!") != std::string::npos)
            session.StopRun();
    };
    const std::string output = Dir.File("dup.avi");
    EXPECT_EQ(Convert(test::MediaPath("avi-mpeg4-mp3", "1fps", 320, 240, 1, 3.0), output, {},
                      {{"r", "50"}, {"an", ""}, {"v", "3"}}, &session),
              "not finished");
    TAVProbe probe;
    // A stopped run's output is looked up under its partial name, not the requested one.
    ASSERT_TRUE(probe.LoadFile(test::PartialOutput(output), "")) << probe.LastErrorText();
    // Three seconds at 50 fps would give about 150 pictures, so two at most shows that the copies
    // were cut short.
    EXPECT_LE(probe.FormatContext()->streams[0]->nb_frames, 2);
}

TEST_F(SessionConvert, ProgressOfAnEncodedStream) {
    TCustomFFmpeg session;
    float quality = -1;
    int frames = -1;
    // Each report overwrites the last, leaving the final values after the run. The initial -1
    // fails the checks if no report comes.
    session.ProgressHandler = [&](TCustomFFmpeg&, int frame, int, int, float q, float, int64_t,
                                  int) {
        frames = frame;
        quality = q;
    };
    ASSERT_EQ(Convert(test::MediaPath("mp4-h264-aac"), Dir.File("quality.avi"), {},
                      {{"vcodec", "mpeg4"}, {"qscale", "5"}}, &session),
              "");
    // Two seconds at 25 fps.
    EXPECT_EQ(frames, 50);
    EXPECT_NEAR(quality, 5.0f, 0.01f) << "the quantiser of the last coded picture";
}

} // namespace
} // namespace tessaly
