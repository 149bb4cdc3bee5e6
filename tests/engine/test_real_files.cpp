// The shapes ordinary files have: cover pictures, audio whose layout changes mid-stream,
// 10-bit 4:2:2 video, subtitles, several audio tracks, and encoders' and muxers' own options.
#include "engine/FFmpeg.h"
#include "engine/LogRouting.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "support/Conversion.h"
#include "support/FrameCheck.h"
#include "support/LogCapture.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::Convert;
using test::TOptions;

class RealFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    static std::unique_ptr<TAVProbe> Probe(const std::string& file) {
        auto probe = std::make_unique<TAVProbe>();
        EXPECT_TRUE(probe->LoadFile(file, "")) << probe->LastErrorText();
        return probe;
    }

    test::TTempDir Dir;
};

struct TLevels {
    double FirstHalf = 0, SecondHalf = 0; // RMS of the first channel, full scale 1
    double Roughness = 0;                 // mean step between neighbouring samples
    double Seconds = 0;
};

// Decodes a file's sound to 16-bit WAV with the engine and measures its first channel.
TLevels MeasureSound(const std::string& file, const std::string& scratch) {
    TCustomFFmpeg s;
    s.ResetSession();
    TLevels levels;
    if (!s.OpenInputFile(file))
        return levels;
    for (auto [name, value] : {std::pair{"vn", ""}, {"sn", ""}, {"acodec", "pcm_s16le"}})
        s.SetOption(name, value);
    if (!s.OpenOutputFile(scratch))
        return levels;
    s.StartRun(false);
    const std::string bytes = test::FileBytes(scratch);
    const size_t data = bytes.find("data");
    if (bytes.size() < 44 || data == std::string::npos)
        return levels;
    const int channels = uint8_t(bytes[22]);
    const int rate = int(uint8_t(bytes[24]) | uint8_t(bytes[25]) << 8 | uint8_t(bytes[26]) << 16);
    std::vector<double> samples;
    for (size_t i = data + 8; i + 1 < bytes.size(); i += 2 * size_t(channels))
        samples.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 32768.0);
    levels.Seconds = double(samples.size()) / rate;
    if (samples.size() < 2000)
        return levels;
    // Leave out the edges and the switch, where encoders ramp in and out.
    const size_t edge = samples.size() / 20, half = samples.size() / 2;
    auto rms = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += samples[i] * samples[i];
        return std::sqrt(sum / double(to - from));
    };
    levels.FirstHalf = rms(edge, half - edge);
    levels.SecondHalf = rms(half + edge, samples.size() - edge);
    double steps = 0;
    for (size_t i = edge + 1; i < samples.size() - edge; ++i)
        steps += std::fabs(samples[i] - samples[i - 1]);
    levels.Roughness = steps / double(samples.size() - 2 * edge - 1);
    return levels;
}

// A TV recording whose AC-3 goes from 5.1 to stereo halfway (a 440 Hz tone at half scale on
// every channel): every audio encoder the presets use converts it whole, and after the switch
// the stereo passes at its own level, a tone and not noise.
TEST_F(RealFiles, AudioLayoutSwitchConvertsWithEveryPresetEncoder) {
    const std::string input = test::MediaPath("ts-layout-switch");
    const double toneRms = 0.5 / std::sqrt(2.0);
    // A 440 Hz tone at half scale moves 0.5 x 4 x 440 / 48000 on average between samples.
    const double toneRoughness = 0.5 * 4 * 440 / 48000.0;
    struct TCase {
        const char* Output;
        const char* Codec;
        int Channels;
    } cases[] = {
        {"mp3.avi", "libmp3lame", 2}, {"aac.mp4", "aac", 2},       {"mp2.mpg", "mp2", 2},
        {"ac3.mkv", "ac3", 6},        {"pcm.wav", "pcm_s16le", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string output = Dir.File(c.Output);
        ASSERT_EQ(Convert(input, output,
                          {{"vn", ""},
                           {"acodec", c.Codec},
                           {"ac", std::to_string(c.Channels)},
                           {"ar", "48000"}}),
                  "");
        const TLevels out = MeasureSound(output, Dir.File(std::string(c.Output) + ".wav"));
        EXPECT_NEAR(out.Seconds, 2.0, 0.15);
        EXPECT_GT(out.FirstHalf, 0.5 * toneRms) << "the 5.1 part, mixed down";
        EXPECT_NEAR(out.SecondHalf, toneRms, 0.1 * toneRms) << "the stereo part";
        EXPECT_LT(out.Roughness, 2 * toneRoughness) << "noise";
    }
}

// x264's look-ahead writes nothing for the first pictures: the reported time stays at 0 then,
// and never goes below 0.
// A DVD's AC-3 frames straddle its packs: the demuxer reads one a frame late, then the next
// at the same time. Encoded into MP4, sound followed those times backwards and the muxer
// refused the file.
TEST_F(RealFiles, DvdSoundReadOffItsCountStillMakesAFile) {
    const std::string input = test::MediaPath("bench-mpeg2-dvd", "5s", 0, 0, 0, 5.0);
    const std::string output = Dir.File("dvd.mp4");
    ASSERT_EQ(Convert(input, output, {{"vcodec", "copy"}, {"acodec", "aac"}}), "");
    const test::TAudioReadout sound = test::ReadAudio(output);
    const test::TVideoReadout pictures = test::ReadVideo(output);
    ASSERT_FALSE(pictures.Pictures.empty());
    EXPECT_NEAR(sound.Duration, 5.0, 0.1);
    EXPECT_NEAR(sound.FirstSampleTime - pictures.Pictures.front().Time, 0, 0.05);
}

// The loop stops reading at the recording time, but a decoder's frame threads and B-frames
// still hold pictures then, and sound is written only as the muxer gets a picture encoder's
// delayed packets: no picture and no sound may go past the time.
TEST_F(RealFiles, NothingGoesPastTheRecordingTime) {
    const std::string input = test::MediaPath("bench-h264-high", "2s", 160, 96, 25, 2.0);
    const struct {
        const char* Name;
        test::TOptions Options;
        const char* Extension;
    } cases[] = {
        {"MPEG-4, one thread", {{"pipeline", "0"}, {"vcodec", "mpeg4"}, {"an", ""}}, "avi"},
        {"MPEG-4, pipelined", {{"pipeline", "1"}, {"vcodec", "mpeg4"}, {"an", ""}}, "avi"},
        {"x264 and AAC", {{"vcodec", "libx264"}, {"acodec", "aac"}}, "mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string output = Dir.File(std::string("cut.") + c.Extension);
        test::TOptions options = c.Options;
        options.emplace_back("t", "1");
        ASSERT_EQ(Convert(input, output, options), "");
        EXPECT_EQ(test::ReadVideo(output).Pictures.size(), 25u);
        if (std::string(c.Extension) == "mp4") {
            EXPECT_NEAR(test::ReadAudio(output).Duration, 1.0, 0.03);
        }
    }
}

TEST_F(RealFiles, ProgressBeforeTheFirstPacketIsZero) {
    TCustomFFmpeg s;
    s.ReportInterval = 0;
    std::vector<int> times;
    s.ProgressHandler = [&](TCustomFFmpeg&, int, int, int ms, float, float, int64_t, int) {
        times.push_back(ms);
    };
    ASSERT_EQ(
        Convert(s, test::MediaPath("mp4-h264-video"), Dir.File("out.mp4"), {{"vcodec", "libx264"}}),
        "");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0) << "reported before any packet was written";
    for (int ms : times) {
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, 2500);
    }
    EXPECT_GE(times.back(), 1800);
}

// Cover pictures are neither the video source nor a source of settings; encoded streams never
// carry the attached-picture flag.
TEST_F(RealFiles, CoverPictures) {
    // Audio with a cover only, through a video preset: the sound alone.
    const std::string fromMp3 = Dir.File("cover.mp4");
    ASSERT_EQ(Convert(test::MediaPath("mp3-cover"), fromMp3,
                      {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"s", "320x240"}}),
              "");
    auto probe = Probe(fromMp3);
    EXPECT_EQ(probe->VideoStreamCount(), 0);
    EXPECT_EQ(probe->AudioStreamCount(), 1);

    // A video with a cover picture: the frame rate is the video's.
    const std::string fromMp4 = Dir.File("video.mp4");
    ASSERT_EQ(Convert(test::MediaPath("mp4-cover"), fromMp4, {{"vcodec", "libx264"}}), "");
    probe = Probe(fromMp4);
    ASSERT_EQ(probe->VideoStreamCount(), 1);
    TProbeVideoInfo video;
    probe->QueryVideoStream(-1, video);
    EXPECT_EQ(video.Width, 320);
    EXPECT_NEAR(double(video.FrameRateNum) / video.FrameRateDen, 25, 0.01);
    const AVStream* stream = probe->FormatContext()->streams[probe->FirstVideoStreamIndex()];
    EXPECT_FALSE(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// A stereo track then a 5.1 one: each output track takes its settings from its own source.
TEST_F(RealFiles, SettingsComeFromTheChosenTrack) {
    const std::string input = test::MediaPath("mkv-stereo-51");
    struct TCase {
        const char* Output;
        TOptions Options;
        int Channels, Rate;
    } cases[] = {
        {"first.mkv", {{"vn", ""}, {"acodec", "ac3"}}, 2, 44100},
        {"mapped.mkv", {{"map", "0:2"}, {"vn", ""}, {"acodec", "ac3"}}, 6, 48000},
        {"asked.mkv", {{"map", "0:2"}, {"vn", ""}, {"acodec", "ac3"}, {"ac", "2"}}, 2, 48000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string output = Dir.File(c.Output);
        ASSERT_EQ(Convert(input, output, c.Options), "");
        auto probe = Probe(output);
        TProbeAudioInfo audio;
        probe->QueryAudioStream(-1, audio);
        EXPECT_EQ(audio.Channels, c.Channels);
        EXPECT_EQ(audio.SampleRate, c.Rate);
    }
}

// 10-bit 4:2:2 camera footage becomes 8-bit 4:2:0 that players take, unless asked otherwise.
TEST_F(RealFiles, HighBitDepthSourcesGiveAPlayerFormat) {
    const std::string input = test::MediaPath("mp4-h264-10bit");
    const struct {
        const char* Output;
        TOptions Options;
        AVPixelFormat Expected;
    } cases[] = {
        {"x264.mp4", {{"vcodec", "libx264"}}, AV_PIX_FMT_YUV420P},
        {"mpeg4.mp4", {{"vcodec", "mpeg4"}}, AV_PIX_FMT_YUV420P},
        {"kept.mp4", {{"vcodec", "libx264"}, {"pix_fmt", "yuv422p10le"}}, AV_PIX_FMT_YUV422P10LE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string output = Dir.File(c.Output);
        ASSERT_EQ(Convert(input, output, c.Options), "");
        auto probe = Probe(output);
        TProbeVideoInfo video;
        probe->QueryVideoStream(-1, video);
        EXPECT_EQ(video.PixelFormat, c.Expected);
    }
}

// Names the generic tables do not know reach the encoders' and muxers' own options; one that
// nothing takes is named in a warning.
TEST_F(RealFiles, PrivateOptionsReachEncodersAndMuxers) {
    const std::string input = test::MediaPath("mp4-h264-aac");
    const std::string fine = Dir.File("crf10.mp4"), coarse = Dir.File("crf40.mp4");
    ASSERT_EQ(Convert(input, fine, {{"vcodec", "libx264"}, {"crf", "10"}}), "");
    ASSERT_EQ(Convert(input, coarse, {{"vcodec", "libx264"}, {"crf", "40"}, {"preset", "fast"}}),
              "");
    EXPECT_GT(std::filesystem::file_size(fine), 2 * std::filesystem::file_size(coarse));

    // +faststart moves the index before the media data.
    for (const bool fast : {false, true}) {
        const std::string output = Dir.File(fast ? "fast.mp4" : "plain.mp4");
        TOptions options{{"vcodec", "copy"}, {"acodec", "copy"}};
        if (fast)
            options.emplace_back("movflags", "+faststart");
        ASSERT_EQ(Convert(input, output, options), "");
        const std::string bytes = test::FileBytes(output);
        EXPECT_EQ(bytes.find("moov") < bytes.find("mdat"), fast);
    }

    TCustomFFmpeg s;
    std::vector<std::string> logged;
    s.LogHandler = [&](int level, const std::string& text) {
        if (level <= 0)
            logged.push_back(text);
    };
    ASSERT_EQ(Convert(s, input, Dir.File("typo.mp4"), {{"vcodec", "libx264"}, {"crff", "20"}}), "");
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find("'crff'"), std::string::npos) << logged.front();
}

// "b" is the video bit rate: MP2 audio keeps a rate it can take.
TEST_F(RealFiles, BitRateIsTheVideos) {
    const std::string output = Dir.File("b.mpg");
    ASSERT_EQ(Convert(test::MediaPath("avi-mpeg4-mp3"), output,
                      {{"b", "1500000"}, {"vcodec", "mpeg1video"}, {"acodec", "mp2"}}),
              "");
    auto probe = Probe(output);
    TProbeAudioInfo audio;
    probe->QueryAudioStream(-1, audio);
    EXPECT_LE(audio.BitRate, 400000);
}

// Subtitles go to the container's own subtitle codec when it carries their kind, and are
// left out otherwise.
TEST_F(RealFiles, SubtitlesTakeTheContainersEncoder) {
    const std::string input = test::MediaPath("mkv-subs");
    for (const char* name : {"subs.mkv", "subs.webm"}) {
        SCOPED_TRACE(name);
        const std::string output = Dir.File(name);
        TOptions options;
        if (std::string(name).ends_with(".webm"))
            options = {{"vcodec", "libvpx"}, {"acodec", "libvorbis"}, {"deadline", "realtime"}};
        ASSERT_EQ(Convert(input, output, options), "");
        EXPECT_EQ(Probe(output)->SubtitleStreamCount(), 1);
    }
    // MPEG program streams carry bitmaps only.
    const std::string vob = Dir.File("subs.vob");
    ASSERT_EQ(Convert(input, vob, {}), "");
    EXPECT_EQ(Probe(vob)->SubtitleStreamCount(), 0);
}

// The MPEG-1/2 program stream's pack header: 22 bits of mux rate in units of 50 bytes/s.
int64_t PackMuxRate(const std::string& file) {
    const std::string bytes = test::FileBytes(file);
    const size_t pack = bytes.find(std::string("\0\0\1\xba", 4));
    if (pack == std::string::npos || pack + 14 > bytes.size())
        return -1;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + pack + 4);
    int64_t rate;
    if ((b[0] & 0xC0) == 0x40) // MPEG-2: after 6 bytes of clock
        rate = int64_t(b[6]) << 14 | int64_t(b[7]) << 6 | b[8] >> 2;
    else // MPEG-1: after 5 bytes of clock, between marker bits
        rate = int64_t(b[5] & 0x7F) << 15 | int64_t(b[6]) << 7 | b[7] >> 1;
    return rate * 50 * 8;
}

// VCD, SVCD and DVD outputs carry the target's mux rate and the encoder's buffer size.
TEST_F(RealFiles, DiscTargetsAreCompliant) {
    const std::string input = test::MediaPath("avi-mpeg4-mp3");
    const struct {
        const char* Target;
        int64_t MuxRate; // bits/s; 0: whatever the muxer computes
    } cases[] = {{"pal-vcd", 1411200}, {"ntsc-svcd", 0}, {"pal-dvd", 10080000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        const std::string output = Dir.File(std::string(c.Target) + ".mpg");
        test::TLogCapture log;
        ASSERT_EQ(Convert(input, output, {{"target", c.Target}}), "");
        if (c.MuxRate) {
            EXPECT_EQ(PackMuxRate(output), c.MuxRate);
        }
        for (const auto& [level, text] : log.Lines())
            EXPECT_EQ(text.find("VBV buffer size not set"), std::string::npos) << text;
    }
}

// libx264 keeps its own statistics: both passes complete, from the pass-log name.
TEST_F(RealFiles, X264TwoPass) {
    const std::string input = test::MediaPath("mp4-h264-aac");
    const std::string log = Dir.File("stats");
    for (const char* pass : {"1", "2"}) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(Convert(input, Dir.File(std::string("pass") + pass + ".mp4"),
                          {{"vcodec", "libx264"},
                           {"b", "300000"},
                           {"pass", pass},
                           {"passlogfile", log},
                           {"an", ""}}),
                  "");
    }
    EXPECT_GT(std::filesystem::file_size(log + "-0.log"), 0u);
}

// Writing over the input would destroy it: refused, by path or through another name.
TEST_F(RealFiles, TheInputIsNeverTheOutput) {
    const std::string input = Dir.File("a.avi");
    std::filesystem::copy_file(test::MediaPath("avi-mpeg4-mp3"), input);
    std::filesystem::create_hard_link(input, Dir.File("link.avi"));
    const std::string before = test::FileBytes(input);
    for (const std::string& output :
         {input, Dir.File("link.avi"), Dir.Path().string() + "/./a.avi"}) {
        SCOPED_TRACE(output);
        const std::string error = Convert(input, output, {});
        EXPECT_NE(error.find("same file"), std::string::npos) << error;
        EXPECT_EQ(test::FileBytes(input), before);
    }
}

// A session can be reset and run again; sameq follows the source's quantiser rather than the
// finest one; the final PSNR is the whole run's.
TEST_F(RealFiles, SessionDetails) {
    TCustomFFmpeg s;
    const std::string input = test::MediaPath("avi-mpeg4-mp3");
    ASSERT_EQ(Convert(s, input, Dir.File("first.avi"), {{"an", ""}}), "");
    ASSERT_EQ(Convert(s, input, Dir.File("second.avi"), {{"an", ""}}), "");
    EXPECT_EQ(test::FileBytes(Dir.File("first.avi")).size(),
              test::FileBytes(Dir.File("second.avi")).size());

    ASSERT_EQ(
        Convert(input, Dir.File("sameq.avi"), {{"an", ""}, {"vcodec", "mpeg4"}, {"sameq", ""}}),
        "");
    ASSERT_EQ(
        Convert(input, Dir.File("q2.avi"), {{"an", ""}, {"vcodec", "mpeg4"}, {"qscale", "2"}}), "");
    EXPECT_LT(std::filesystem::file_size(Dir.File("sameq.avi")),
              std::filesystem::file_size(Dir.File("q2.avi")) * 3 / 4);

    // The last line's figure is over every picture: near the pictures' own figures, not
    // one picture's error spread over the whole run.
    std::vector<std::string> lines;
    TCustomFFmpeg p;
    p.ReportInterval = 0;
    p.LogHandler = [&](int, const std::string& text) { lines.push_back(text); };
    ASSERT_EQ(
        Convert(p, input, Dir.File("psnr.avi"), {{"an", ""}, {"vcodec", "mpeg4"}, {"psnr", ""}}),
        "");
    std::vector<double> values;
    for (const std::string& line : lines)
        if (size_t at = line.find("*:");
            at != std::string::npos && line.find("PSNR=") != std::string::npos)
            if (const double value = std::atof(line.c_str() + at + 2); std::isfinite(value))
                values.push_back(value); // a repeated picture has no error at all
    ASSERT_GT(values.size(), 10u);
    double mean = 0;
    for (size_t i = 0; i + 1 < values.size(); ++i)
        mean += values[i] / double(values.size() - 1);
    EXPECT_NEAR(values.back(), mean, 3.0);
}

// A DVD rip whose video packets mostly come without times: encoded, every picture keeps a
// time of its own, 40 ms after the one before; copied, every packet gets times a muxer takes.
TEST_F(RealFiles, RipWithoutPacketTimes) {
    const std::string input = test::MediaPath("mpeg-ps-nopts");
    // The presets' deinterlacer holds a picture back: what comes out is timed by the picture.
    const std::string deinterlace = "bwdif=deint=interlaced";
    const struct {
        const char* Output;
        TOptions Options;
    } cases[] = {
        {"h264.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"vfilters", deinterlace}}},
        {"vp9.webm",
         {{"vcodec", "libvpx-vp9"},
          {"deadline", "realtime"},
          {"cpu-used", "8"},
          {"vfilters", deinterlace}}},
        {"copy.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string output = Dir.File(c.Output);
        ASSERT_EQ(Convert(input, output, c.Options), "");
        const test::TVideoReadout video = test::ReadVideo(output);
        EXPECT_EQ(video.DecodeErrors, 0);
        ASSERT_EQ(video.Pictures.size(), 50u);
        std::vector<double> times;
        for (const test::TPicture& picture : video.Pictures)
            times.push_back(picture.Time);
        // A copy is judged by the times it stores, whatever order they decode in.
        if (c.Options.front().second == "copy")
            std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i], times[i - 1]) << "picture " << i;
            EXPECT_NEAR(times[i] - times[i - 1], 0.04, 0.005) << "picture " << i;
        }
    }
}

// A packet the muxer refuses is reported with the muxer's own reason: an image file named
// without a number takes one picture only.
TEST_F(RealFiles, MuxerRefusalNamesTheMuxersReason) {
    const int level = av::av_log_get_level();
    InstallLogCallback();
    SetLibraryLogLevel(0);
    const std::string error =
        Convert(test::MediaPath("mpeg-ps-nopts"), Dir.File("still.png"), {{"an", ""}});
    av::av_log_set_callback(av::av_log_default_callback);
    av::av_log_set_level(level);
    SetRoutingThreshold(LibraryToEngineLevel(level));
    EXPECT_EQ(error.rfind("av_interleaved_write_frame(): Invalid argument (image2: ", 0), 0u)
        << error;
    EXPECT_NE(error.find("more than one file with the same name"), std::string::npos) << error;
}

} // namespace
} // namespace tessaly
