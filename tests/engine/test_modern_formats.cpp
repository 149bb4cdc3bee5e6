// Today's formats through the engine: kept tracks, remux, the audio filter chain,
// deinterlacing, the source's own size and rate, and the encoders of the newer presets.
#include "engine/EngineComponent.h"
#include "engine/FFmpeg.h"
#include "support/Conversion.h"
#include "support/MediaCheck.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::TStreamSummary;

class ModernFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    test::TTempDir Dir;
};

// "und" is what some muxers write for no language.
std::string Language(const TStreamSummary& s) {
    return s.Language == "und" ? "" : s.Language;
}

std::string Kinds(const std::vector<TStreamSummary>& streams) {
    std::string text;
    for (const TStreamSummary& s : streams)
        text +=
            (text.empty() ? "" : " ") + s.Codec + (Language(s).empty() ? "" : "/" + Language(s));
    return text;
}

// Kept streams come out in the order asked, each with the codec of its kind (or its own),
// its language and its title.
TEST_F(ModernFormats, KeptStreamsKeepOrderLanguagesAndTitles) {
    const test::TOptions x264 = {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"acodec", "aac"}};
    struct TCase {
        const char* Kind;
        const char* Output;
        std::vector<std::string> Keep;
        const char* Subtitles; // "scodec"; "" for the container's own
        const char* Expected;
    } cases[] = {
        {"mkv-2audio-subs", "tracks.mkv", {"0", "2", "1", "3"}, "", "h264 aac/fra aac/eng ass/eng"},
        {"mkv-2audio-subs",
         "tracks.mp4",
         {"0", "1", "2", "3:mov_text"},
         "",
         "h264 aac/eng aac/fra mov_text/eng"},
        {"mkv-2audio-subs",
         "tracks-srt.mkv",
         {"0", "3", "1:copy"},
         "srt",
         "h264 subrip/eng vorbis/eng"},
        {"mkv-hevc10-hdr",
         "hdr.mkv",
         {"0", "1", "2", "3"},
         "copy",
         "h264 aac/eng aac/fra subrip/eng"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        test::TOptions options = x264;
        if (*c.Subtitles)
            options.emplace_back("scodec", c.Subtitles);
        for (const std::string& keep : c.Keep)
            options.emplace_back("keep", keep);
        const std::string out = Dir.File(c.Output);
        ASSERT_EQ(test::Convert(test::MediaPath(c.Kind), out, options), "");
        const auto streams = test::ReadStreams(out);
        EXPECT_EQ(Kinds(streams), c.Expected);
        for (const TStreamSummary& s : streams)
            EXPECT_TRUE(s.Type == AVMEDIA_TYPE_VIDEO || s.Packets > 2) << s.Codec;
        if (std::string(c.Kind) == "mkv-hevc10-hdr") {
            EXPECT_EQ(streams[1].Title, "Original");
            EXPECT_EQ(streams[2].Title, "Doublage");
        }
    }
}

// A remux copies every packet as it is: same count and same bytes per stream.
TEST_F(ModernFormats, RemuxKeepsEveryPacket) {
    struct TCase {
        const char* Kind;
        const char* Output;
        int Streams;
        const char* Subtitles;
    } cases[] = {
        {"mkv-2audio-subs", "remux.mkv", 4, "copy"},
        {"mkv-hevc10-hdr", "remux.mkv", 4, "copy"},
        {"mkv-hevc10-hdr", "remux.mp4", 3, ""}, // text subtitles cannot be copied into MP4
        {"mp4-h264-aac", "remux.mkv", 2, "copy"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " -> " + c.Output);
        const std::string in = test::MediaPath(c.Kind);
        const auto source = test::ReadStreams(in);
        test::TOptions options = {{"vcodec", "copy"}, {"acodec", "copy"}};
        if (*c.Subtitles)
            options.emplace_back("scodec", c.Subtitles);
        for (int i = 0; i < c.Streams; ++i)
            options.emplace_back("keep", std::to_string(i));
        if (std::string(c.Output).ends_with(".mp4") && source[0].Codec == "hevc")
            options.emplace_back("vtag", "hvc1");
        const std::string out = Dir.File(c.Output);
        ASSERT_EQ(test::Convert(in, out, options), "");
        const auto copied = test::ReadStreams(out);
        ASSERT_EQ(int(copied.size()), c.Streams);
        for (int i = 0; i < c.Streams; ++i) {
            SCOPED_TRACE(copied[i].Codec);
            EXPECT_EQ(copied[i].Codec, source[i].Codec);
            EXPECT_EQ(copied[i].Packets, source[i].Packets);
            EXPECT_EQ(copied[i].Digest, source[i].Digest);
            EXPECT_EQ(Language(copied[i]), Language(source[i]));
        }
        if (copied[0].Codec == "hevc" && std::string(c.Output).ends_with(".mp4")) {
            EXPECT_EQ(copied[0].CodecTag, "hvc1");
        }
    }
}

// The record's fields become the engine's kept streams and subtitle codec.
TEST_F(ModernFormats, OutputRecordKeepsStreams) {
    TEngineComponent component;
    const int index = component.CreateTask(test::MediaPath("mkv-2audio-subs"), nullptr);
    ASSERT_GE(index, 0) << component.LastErrorText();
    TOutputOptions out;
    out.VideoCodec = "copy";
    out.AudioCodec = "aac";
    out.SubtitleCodec = "mov_text";
    out.KeepStreams = {{0, ""}, {2, ""}, {1, "copy"}, {3, ""}};
    ASSERT_TRUE(component.AssignTaskOutput(index, Dir.File("record.mkv"), &out))
        << component.LastErrorText();
    const TOutputFile& file = component.GetTask(index).OutputFile(0);
    ASSERT_EQ(file.Streams.size(), 4u);
    EXPECT_TRUE(file.Streams[0].StreamCopy);
    EXPECT_EQ(file.Streams[1].Codec->codec_id, AV_CODEC_ID_AAC);
    EXPECT_TRUE(file.Streams[2].StreamCopy);
    EXPECT_EQ(file.Streams[3].Codec->codec_id, AV_CODEC_ID_MOV_TEXT);
    EXPECT_EQ(component.GetTask(index).Settings().Muxing.StreamMaps.size(), 4u);

    // A stream the input lacks is refused with its number.
    const int second = component.CreateTask(test::MediaPath("mkv-2audio-subs"), nullptr);
    out.KeepStreams = {{0, ""}, {9, ""}};
    EXPECT_FALSE(component.AssignTaskOutput(second, Dir.File("bad.mkv"), &out));
    EXPECT_EQ(component.LastErrorText(), "Could not find input stream #0.9");
}

double Seconds(const TStreamSummary& s) {
    return s.Times.empty() ? 0 : double(s.Times.back() - s.Times.front()) / 1000;
}

// EBU R128 normalisation through the sound's filter chain brings a quiet tone to the asked
// level, in the rate and channels asked for, whatever rate the chain works in.
TEST_F(ModernFormats, LoudnessNormalisation) {
    const std::string quiet = Dir.File("quiet.wav");
    ASSERT_EQ(
        test::Convert(test::MediaPath("wav-s16-mono", "6s", 0, 0, 0, 6.0), quiet, {{"vol", "32"}}),
        "");
    const double before = test::IntegratedLoudness(quiet);
    ASSERT_LT(before, -22);
    struct TCase {
        const char* Output;
        test::TOptions Options;
        int Rate, Channels;
    } cases[] = {
        {"loud.mp3", {{"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}}, 44100, 2},
        {"loud.flac", {{"acodec", "flac"}}, 22050, 1},
        {"loud.m4a", {{"acodec", "aac"}, {"ar", "48000"}}, 48000, 1},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string out = Dir.File(c.Output);
        c.Options.emplace_back("af", "loudnorm=I=-16:TP=-1.5:LRA=11");
        ASSERT_EQ(test::Convert(quiet, out, c.Options), "");
        EXPECT_NEAR(test::IntegratedLoudness(out), -16, 1.5) << "from " << before;
        const auto streams = test::ReadStreams(out);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].SampleRate, c.Rate);
        EXPECT_EQ(streams[0].Channels, c.Channels);
        EXPECT_NEAR(Seconds(streams[0]), 6.0, 0.15) << "the chain's tail is drained";
    }
}

// A layout switch mid-stream rebuilds the chain; the sound stays with the pictures.
TEST_F(ModernFormats, AudioChainFollowsLayoutSwitch) {
    const std::string out = Dir.File("switch.mkv");
    ASSERT_EQ(test::Convert(test::MediaPath("ts-layout-switch"), out,
                            {{"vcodec", "libx264"},
                             {"preset", "ultrafast"},
                             {"acodec", "aac"},
                             {"ac", "2"},
                             {"af", "loudnorm=I=-16:TP=-1.5:LRA=11"}}),
              "");
    const auto streams = test::ReadStreams(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].Channels, 2);
    EXPECT_EQ(streams[1].SampleRate, 48000);
    EXPECT_NEAR(double(streams[1].Times.front()), double(streams[0].Times.front()), 50);
    EXPECT_NEAR(Seconds(streams[1]), Seconds(streams[0]), 0.15);
}

TEST_F(ModernFormats, AudioChainErrorsNameTheChain) {
    const struct {
        const char* Chain;
        const char* Error;
    } cases[] = {
        {"nosuchfilter", "Error opening audio filters: 'nosuchfilter' is not a chain of audio "
                         "filters"},
        {"scale=2:2", "Error opening audio filters: 'scale=2:2' is not a chain of audio filters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            test::Convert(test::MediaPath("wav-s16-mono"), Dir.File("bad.wav"), {{"af", c.Chain}}),
            c.Error);
}

} // namespace
} // namespace tessaly
