// Today's formats through the engine: kept tracks, remux, the audio filter chain,
// deinterlacing, the source's own size and rate, and the encoders of the newer presets.
#include "engine/EngineComponent.h"
#include "engine/FFmpeg.h"
#include "support/Conversion.h"
#include "support/MediaCheck.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::TStreamSummary;

// GoogleTest builds a new fixture object for every test, so Dir is not shared between tests. The
// cases of one test's table do share it, so a case that reuses an output name writes over the
// earlier file and has to read its own result before the next case runs.
class ModernFormats : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test.
    static void SetUpTestSuite() { test::BindLibraries(); }
    test::TTempDir Dir;
};

// "und" is what some muxers write for no language.
std::string Language(const TStreamSummary& s) {
    // Folding "und" into the empty string lets a stream without a language compare equal to a copy
    // whose container spelled that out.
    return s.Language == "und" ? "" : s.Language;
}

// Joins the streams into one line to compare, in file order: an h264 stream without a language
// followed by a French aac one gives "h264 aac/fra". The separator depends on text being empty, so
// there is no leading space, and no streams at all give "".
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
    // Each Keep entry is an input stream number, optionally followed by ":" and a codec for that
    // stream alone. {"0", "2", "1", "3"} therefore puts the French track before the English one,
    // and "1:copy" leaves that track vorbis although acodec asks for aac.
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
        // Tests the first character: for "" the option is left out altogether instead of being set
        // to an empty value, so the container's default applies.
        if (*c.Subtitles)
            options.emplace_back("scodec", c.Subtitles);
        // The options are a list of pairs, not a map, so "keep" can occur several times, and the
        // order of its entries becomes the order of the output streams.
        for (const std::string& keep : c.Keep)
            options.emplace_back("keep", keep);
        const std::string out = Dir.File(c.Output);
        // Convert returns the error text, so an empty string means success. The assertion stops
        // the test here because there would be no valid file to read below.
        ASSERT_EQ(test::Convert(test::MediaPath(c.Kind), out, options), "");
        const auto streams = test::ReadStreams(out);
        EXPECT_EQ(Kinds(streams), c.Expected);
        // Sound and subtitle streams need at least three packets, which catches a track that is
        // declared in the file but hardly filled. Video passes without a count.
        for (const TStreamSummary& s : streams)
            EXPECT_TRUE(s.Type == AVMEDIA_TYPE_VIDEO || s.Packets > 2) << s.Codec;
        // This case keeps the streams in source order, so 1 is the English track and 2 the French
        // one. Both are encoded again, so the titles have to be carried over separately from the
        // packets.
        if (std::string(c.Kind) == "mkv-hevc10-hdr") {
            EXPECT_EQ(streams[1].Title, "Original");
            EXPECT_EQ(streams[2].Title, "Doublage");
        }
    }
}

// A remux copies every packet as it is: same count and same bytes per stream.
TEST_F(ModernFormats, RemuxKeepsEveryPacket) {
    // Streams is how many of the source's first streams are kept: 3 keeps 0, 1 and 2 and leaves
    // out the subtitles at 3. Since they are kept in order, output stream i is always source
    // stream i, which the comparison below relies on.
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
        // FFmpeg's MP4 muxer tags HEVC as hev1 by default, so hvc1 has to be asked for. The check
        // at the end of the loop shows that the tag is also applied to a copied stream.
        if (std::string(c.Output).ends_with(".mp4") && source[0].Codec == "hevc")
            options.emplace_back("vtag", "hvc1");
        const std::string out = Dir.File(c.Output);
        ASSERT_EQ(test::Convert(in, out, options), "");
        const auto copied = test::ReadStreams(out);
        // Must stop the test on a mismatch, because the loop indexes copied up to c.Streams.
        ASSERT_EQ(int(copied.size()), c.Streams);
        for (int i = 0; i < c.Streams; ++i) {
            SCOPED_TRACE(copied[i].Codec);
            EXPECT_EQ(copied[i].Codec, source[i].Codec);
            EXPECT_EQ(copied[i].Packets, source[i].Packets);
            EXPECT_EQ(copied[i].Digest, source[i].Digest);
            // Compared through Language, since the two containers may write a missing language
            // differently.
            EXPECT_EQ(Language(copied[i]), Language(source[i]));
        }
        if (copied[0].Codec == "hevc" && std::string(c.Output).ends_with(".mp4")) {
            EXPECT_EQ(copied[0].CodecTag, "hvc1");
        }
    }
}

// The record's fields become the engine's kept streams and subtitle codec.
TEST_F(ModernFormats, OutputRecordKeepsStreams) {
    // Looks at the session as the record has set it up; no run is started, so this covers the
    // translation of the fields and not the encoding.
    TEngineComponent component;
    const int index = component.CreateTask(test::MediaPath("mkv-2audio-subs"), nullptr);
    ASSERT_GE(index, 0) << component.LastErrorText();
    TOutputOptions out;
    out.VideoCodec = "copy";
    out.AudioCodec = "aac";
    out.SubtitleCodec = "mov_text";
    // Pairs of input stream number and codec, in output order. An empty codec falls back to the
    // record's codec for that kind: input 2 becomes output 1 as aac, while input 1 becomes output
    // 2 and is copied despite AudioCodec. Input 3 takes mov_text from SubtitleCodec.
    out.KeepStreams = {{0, ""}, {2, ""}, {1, "copy"}, {3, ""}};
    ASSERT_TRUE(component.AssignTaskOutput(index, Dir.File("record.mkv"), &out))
        << component.LastErrorText();
    const TOutputFile& file = component.GetTask(index).Session().OutputFile(0);
    ASSERT_EQ(file.Streams.size(), 4u);
    EXPECT_TRUE(file.Streams[0].StreamCopy);
    EXPECT_EQ(file.Streams[1].Codec->codec_id, AV_CODEC_ID_AAC);
    EXPECT_TRUE(file.Streams[2].StreamCopy);
    EXPECT_EQ(file.Streams[3].Codec->codec_id, AV_CODEC_ID_MOV_TEXT);
    // The session's settings hold one map entry for each kept stream, alongside the streams
    // already opened in the output file.
    EXPECT_EQ(component.GetTask(index).Session().Settings().Muxing.StreamMaps.size(), 4u);

    // A stream the input lacks is refused with its number.
    const int second = component.CreateTask(test::MediaPath("mkv-2audio-subs"), nullptr);
    // The rest of the record stays as it was accepted above, so stream 9 is the only reason for
    // the refusal. In "#0.9" the first number is the input file and the second the stream.
    out.KeepStreams = {{0, ""}, {9, ""}};
    EXPECT_FALSE(component.AssignTaskOutput(second, Dir.File("bad.mkv"), &out));
    EXPECT_EQ(component.LastErrorText(), "Could not find input stream #0.9");
}

// Span in seconds between the first and last stamps, which are in milliseconds: 0, 40 and 80 give
// 0.08. The last packet's own duration is not counted, so the result falls slightly short of the
// playing time and callers compare with a tolerance. A stream without stamps gives 0.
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
    // Makes the test meaningful: a source below -22 is at least 6 away from the target of -16, far
    // outside the tolerance of 1.5, so sound that passed through unchanged could not succeed.
    ASSERT_LT(before, -22);
    // The flac case asks for neither rate nor channels and must come out with the source's 22050
    // Hz mono. loudnorm can work at a much higher rate internally, and that rate must not reach
    // the encoder.
    struct TCase {
        const char* Output;
        test::TOptions Options;
        int Rate, Channels;
    } cases[] = {
        {"loud.mp3", {{"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}}, 44100, 2},
        {"loud.flac", {{"acodec", "flac"}}, 22050, 1},
        {"loud.m4a", {{"acodec", "aac"}, {"ar", "48000"}}, 48000, 1},
    };
    // Not const, because the filter chain is appended to the case's own options.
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
        // loudnorm looks ahead and holds back a few seconds of sound. Unless the chain is flushed
        // at the end of the input, a large part of this six-second clip would be missing.
        EXPECT_NEAR(Seconds(streams[0]), 6.0, 0.15) << "the chain's tail is drained";
    }
}

// A layout switch mid-stream rebuilds the chain; the sound stays with the pictures.
TEST_F(ModernFormats, AudioChainFollowsLayoutSwitch) {
    const std::string out = Dir.File("switch.mkv");
    // Asking for two channels gives the encoder one fixed layout, whatever the input switches to
    // on the way.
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
    // The first check bounds the offset at the start to 50 ms, the second the difference in
    // length. Sound lost or repeated while the chain is rebuilt would show up in the length even
    // when both streams start together.
    EXPECT_NEAR(double(streams[1].Times.front()), double(streams[0].Times.front()), 50);
    EXPECT_NEAR(Seconds(streams[1]), Seconds(streams[0]), 0.15);
}

// One chain names a filter that does not exist; the other names a real one that works on pictures.
// Both must give the same kind of message, quoting the chain as it was written.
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

// An empty list gives 0 instead of a division by zero.
double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// bwdif with deint=interlaced takes the combing out of pictures flagged interlaced, before any
// scaling, from 8-bit and 10-bit sources; progressive pictures pass untouched.
TEST_F(ModernFormats, DeinterlacingThroughTheFilterChain) {
    const std::string interlaced = test::MediaPath("ts-mpeg2-interlaced");
    // The source's own score is the baseline, so the limit below is relative: a source scoring 10
    // would need an output below 7.
    const double combed = Mean(test::CombScores(interlaced));
    const test::TOptions x264 = {{"vcodec", "libx264"},
                                 {"preset", "ultrafast"},
                                 {"an", ""},
                                 {"vfilters", "bwdif=deint=interlaced"}};
    // The second case halves the height, which blends neighbouring lines and so mixes the two
    // fields. The combing could not be removed cleanly afterwards, hence deinterlacing has to come
    // first.
    struct TCase {
        const char* Output;
        test::TOptions More;
        int Width, Height;
    } cases[] = {
        {"deint.mkv", {}, 720, 576},
        {"deint-scaled.mp4", {{"s", "360x288"}}, 360, 288},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        test::TOptions options = x264;
        options.insert(options.end(), c.More.begin(), c.More.end());
        const std::string out = Dir.File(c.Output);
        ASSERT_EQ(test::Convert(interlaced, out, options), "");
        const auto streams = test::ReadStreams(out);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].Width, c.Width);
        EXPECT_EQ(streams[0].Height, c.Height);
        const double after = Mean(test::CombScores(out));
        EXPECT_LT(after, combed * 0.7) << "combed source " << combed;
    }

    // A progressive source: lossless coding shows the pictures unchanged.
    const std::string progressive = test::MediaPath("mp4-h264-aac");
    const std::string lossless = Dir.File("progressive.mkv");
    ASSERT_EQ(test::Convert(progressive, lossless,
                            {{"vcodec", "libx264"},
                             {"preset", "ultrafast"},
                             {"qp", "0"},
                             {"an", ""},
                             {"vfilters", "bwdif=deint=interlaced"}}),
              "");
    // Compares whole lists of scores, not means. With qp 0 the encoder adds no loss, so a single
    // filtered, missing or extra picture makes them differ.
    EXPECT_EQ(test::CombScores(lossless), test::CombScores(progressive));

    // 10-bit pictures through the chain, scaled after it.
    const std::string deep = Dir.File("deep.mkv");
    // Sound and subtitles are switched off so that the video is the only stream, as asserted
    // below. The pixel format then shows that neither the filter chain nor the scaler reduced the
    // pictures to 8 bits.
    ASSERT_EQ(test::Convert(test::MediaPath("mkv-hevc10-hdr"), deep,
                            {{"vcodec", "libx265"},
                             {"preset", "ultrafast"},
                             {"x265-params", "log-level=error"},
                             {"an", ""},
                             {"sn", ""},
                             {"s", "160x90"},
                             {"vfilters", "bwdif=deint=interlaced"}}),
              "");
    const auto streams = test::ReadStreams(deep);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].Width, 160);
    EXPECT_EQ(streams[0].PixelFormat, "yuv420p10le");
}

// With no size and no rate asked, the output keeps the source's size, its shape (anamorphic
// stays anamorphic) and its frames' times (variable stays variable where the container can).
TEST_F(ModernFormats, SourceSizeShapeAndTimesKept) {
    // SameTimes is false for AVI, which has a constant frame rate; there the stamps are checked
    // against a regular grid instead of the source's times.
    struct TCase {
        const char* Kind;
        const char* Output;
        bool SameTimes;
    } cases[] = {
        {"mkv-h264-vfr", "vfr.mkv", true},        {"mkv-h264-vfr", "vfr.mp4", true},
        {"ts-mpeg2-interlaced", "pal.mkv", true}, {"ts-mpeg2-interlaced", "pal.mp4", true},
        {"mkv-h264-vfr", "cfr.avi", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string in = test::MediaPath(c.Kind);
        const std::string out = Dir.File(c.Output);
        const bool avi = std::string(c.Output).ends_with(".avi");
        ASSERT_EQ(test::Convert(in, out,
                                {{"vcodec", avi ? "mpeg4" : "libx264"},
                                 {"preset", "ultrafast"},
                                 {"acodec", avi ? "libmp3lame" : "aac"}}),
                  "");
        const auto source = test::ReadStreams(in);
        const auto made = test::ReadStreams(out);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made[0].Width, source[0].Width);
        EXPECT_EQ(made[0].Height, source[0].Height);
        // A numerator of 0 means that the source states no sample aspect, which counts as square
        // pixels. av_cmp_q compares values, so 64:45 and 128:90 are equal.
        EXPECT_EQ(av_cmp_q(made[0].Sar, source[0].Sar.num ? source[0].Sar : AVRational{1, 1}), 0)
            << made[0].Sar.num << ":" << made[0].Sar.den;
        if (!c.SameTimes) {
            // A constant-rate container: every time on the grid of one frame period.
            ASSERT_GT(made[0].Times.size(), 2u);
            // The smallest gap is taken as the frame period, since a skipped frame only makes a
            // gap larger. Stamps of 0, 40 and 120 give a period of 40 and positions 0, 1 and 3,
            // all whole numbers.
            int64_t period = INT64_MAX;
            for (size_t i = 1; i < made[0].Times.size(); ++i)
                period = std::min(period, made[0].Times[i] - made[0].Times[i - 1]);
            // Two equal stamps would make the period 0 and stamps running backwards would make it
            // negative; either would spoil the division below.
            ASSERT_GT(period, 0);
            for (int64_t t : made[0].Times) {
                const double frames = double(t - made[0].Times[0]) / double(period);
                EXPECT_NEAR(frames, std::round(frames), 0.05) << t;
            }
            continue;
        }
        // Equal counts are needed before the loop can use one index for both lists, and they also
        // show that no frame was dropped or repeated.
        ASSERT_EQ(made[0].Times.size(), source[0].Times.size());
        // Times are taken relative to each file's first frame, so a different start offset does
        // not matter. The tolerance of 1 ms leaves room for rounding between the containers' time
        // bases.
        for (size_t i = 1; i < made[0].Times.size(); ++i)
            EXPECT_NEAR(double(made[0].Times[i] - made[0].Times[0]),
                        double(source[0].Times[i] - source[0].Times[0]), 1)
                << "frame " << i;
    }
}

// Each encoder of the newer presets opens with its own options and writes a readable file;
// 10-bit sources stay 10-bit where the codec's players decode it, HDR colours go along, and
// Opus gets its 48 kHz.
TEST_F(ModernFormats, EncodersOfTheNewerPresets) {
    const std::string hdr = test::MediaPath("mkv-hevc10-hdr");
    const std::string plain = test::MediaPath("mp4-h264-aac");
    // Input is a reference, so hdr and plain must be declared before the table and outlive it.
    struct TCase {
        const std::string& Input;
        const char* Output;
        test::TOptions Options;
        const char* Codec;
        const char* Tag;         // "" unchecked
        const char* PixelFormat; // "" for sound only
        int Rate;                // 0 for pictures only
    } cases[] = {
        {hdr,
         "x264.mp4",
         {{"t", "1"}, {"vcodec", "libx264"}, {"crf", "23"}, {"preset", "veryfast"}, {"an", ""}},
         "h264",
         "avc1",
         "yuv420p",
         0},
        {hdr,
         "x265.mp4",
         {{"t", "1"},
          {"vcodec", "libx265"},
          {"crf", "28"},
          {"preset", "ultrafast"},
          {"vtag", "hvc1"},
          {"movflags", "+faststart"},
          {"x265-params", "log-level=error"},
          {"an", ""}},
         "hevc",
         "hvc1",
         "yuv420p10le",
         0},
        {hdr,
         "av1.webm",
         {{"t", "1"},
          {"vcodec", "libsvtav1"},
          {"crf", "40"},
          {"preset", "12"},
          {"acodec", "libopus"},
          {"ab", "96000"},
          {"sn", ""}},
         "av1",
         "",
         "yuv420p10le",
         48000},
        {hdr,
         "vp9.webm",
         {{"t", "1"},
          {"vcodec", "libvpx-vp9"},
          {"crf", "35"},
          {"b", "0"},
          {"row-mt", "1"},
          {"cpu-used", "8"},
          {"deadline", "realtime"},
          {"acodec", "libopus"},
          {"sn", ""}},
         "vp9",
         "",
         "yuv420p10le",
         48000},
        {plain,
         "sound.opus",
         {{"acodec", "libopus"}, {"ab", "96000"}, {"vn", ""}},
         "opus",
         "",
         "",
         48000},
        {plain, "sound.flac", {{"acodec", "flac"}, {"vn", ""}}, "flac", "", "", 44100},
        {plain,
         "sound.mp3",
         {{"acodec", "libmp3lame"}, {"ab", "192000"}, {"vn", ""}},
         "mp3",
         "",
         "",
         44100},
        {plain,
         "sound.m4a",
         {{"acodec", "aac"}, {"ab", "128000"}, {"vn", ""}},
         "aac",
         "",
         "",
         44100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string out = Dir.File(c.Output);
        ASSERT_EQ(test::Convert(c.Input, out, c.Options), "");
        const auto streams = test::ReadStreams(out);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].Codec, c.Codec);
        EXPECT_TRUE(!*c.Tag || streams[0].CodecTag == c.Tag) << streams[0].CodecTag;
        // The encoder named, not the codec's first one (libaom-av1 for AV1).
        std::string named;
        // Finds the encoder expected for stream 0. vcodec wins wherever it stands, and acodec
        // counts only while nothing is set: the av1.webm case gives libsvtav1 although libopus
        // follows, and sound.opus gives libopus.
        for (const auto& [name, value] : c.Options)
            if (name == "vcodec" || (name == "acodec" && named.empty()))
                named = value;
        // The encoder's name is the text after the last space of the tag, so "Lavc libsvtav1"
        // yields libsvtav1. A tag without a space holds no such name and is not compared.
        if (streams[0].Encoder.find(' ') != std::string::npos) {
            EXPECT_EQ(streams[0].Encoder.substr(streams[0].Encoder.rfind(' ') + 1), named)
                << streams[0].Encoder;
        }
        if (*c.PixelFormat) {
            EXPECT_EQ(streams[0].PixelFormat, c.PixelFormat);
            EXPECT_GT(streams[0].Packets, 20);
            // Only the 10-bit outputs must carry the source's BT.2020 primaries and PQ transfer;
            // the 8-bit x264 case is not checked for colours.
            if (std::string(c.PixelFormat) == "yuv420p10le") {
                EXPECT_EQ(streams[0].ColorPrimaries, AVCOL_PRI_BT2020);
                EXPECT_EQ(streams[0].ColorTransfer, AVCOL_TRC_SMPTE2084);
            }
        }
        // Sound is the last stream, or the only one. The sound-only cases share one input and set
        // no rate: flac, mp3 and aac come out at 44100, but Opus must be resampled to 48000
        // because its encoder does not accept 44100.
        EXPECT_TRUE(!c.Rate || streams.back().SampleRate == c.Rate) << streams.back().SampleRate;
    }
}

} // namespace
} // namespace tessaly
