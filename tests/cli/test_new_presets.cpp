// The presets after the eighteen on the shapes ordinary files have, through tessaly-cli convert:
// codecs, the source's size and rate, every track with its language, quality levels that order
// the sizes, and copies that keep the packets as they were.
#include "support/MediaCheck.h"
#include "support/Process.h"
#include "support/TestMedia.h"

#include "media/AVProbe.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <set>

namespace tessaly {
namespace {

using test::TStreamSummary;

// The kinds of test_preset_shapes and a 10-bit H.265 source flagged HDR.
const char* const Kinds[] = {"mp3-cover",      "mp4-cover",       "ts-layout-switch",
                             "mp4-h264-10bit", "mkv-subs",        "mp4-h264-video",
                             "mkv-stereo-51",  "mkv-2audio-subs", "mkv-hevc10-hdr"};
// Handed to MediaPath next to the literal tag "1s"; a new length here means changing those tags
// too, or they no longer match the clips.
constexpr double Seconds = 1.0;

// One row holds what a preset is expected to produce. Two string values steer the tests: "copy" is
// replaced by the source's codec, and an empty string means that no such stream may appear. The
// pointers are dereferenced without a check, so a row must not hold null.
struct TPreset {
    int Index;
    const char* Ext;
    const char* Video;     // codec of the output's picture, "copy" as the source's, "" none
    const char* Audio;     // codec of every sound track, "copy" as the source's
    const char* Subtitles; // codec of text subtitles, "" none kept
    bool EveryTrack;       // every sound track, not only the first
};

// Index goes to --preset as it stands, and Ext must be exact because the output's path is built
// from it. Rows 27 and 28 both copy, but the .mp4 of row 28 sends the expected sound codec through
// Mp4Sound.
const TPreset Presets[] = {
    {18, ".mp4", "h264", "aac", "mov_text", true},
    {19, ".mp4", "hevc", "aac", "mov_text", true},
    {20, ".mkv", "hevc", "copy", "subrip", true},
    {21, ".webm", "av1", "opus", "webvtt", true},
    {22, ".webm", "vp9", "opus", "webvtt", true},
    {23, ".mp3", "", "mp3", "", false},
    {24, ".m4a", "", "aac", "", false},
    {25, ".opus", "", "opus", "", false},
    {26, ".flac", "", "flac", "", false},
    {27, ".mkv", "copy", "copy", "subrip", true},
    {28, ".mp4", "copy", "copy", "mov_text", true},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TPreset. Without it a failing parameter is printed as raw bytes.
void PrintTo(const TPreset& preset, std::ostream* out) {
    *out << "preset " << preset.Index;
}

// Keeps the order of the input, which lets the tests pair track i of the output with track i of
// the source. Cover pictures are video streams with the attached-picture flag; they are dropped
// here, so an MP3 with a cover counts as having no picture.
std::vector<TStreamSummary> OfType(const std::vector<TStreamSummary>& streams, AVMediaType type) {
    std::vector<TStreamSummary> chosen;
    for (const TStreamSummary& s : streams)
        if (s.Type == type && !(s.Disposition & AV_DISPOSITION_ATTACHED_PIC))
            chosen.push_back(s);
    return chosen;
}

// An untagged track and one tagged "und" compare as equal, since a container may write one for the
// other.
std::string Language(const TStreamSummary& stream) {
    return stream.Language == "und" ? "" : stream.Language;
}

// Gives 0 for a file that cannot be opened. A denominator of 0 is raised to 1 to avoid dividing by
// zero; 30000/1001 comes out as about 29.97.
double FrameRate(const std::string& file) {
    TAVProbe probe;
    if (!probe.LoadFile(file, ""))
        return 0;
    TProbeVideoInfo video;
    probe.QueryVideoStream(-1, video);
    return double(video.FrameRateNum) / std::max(video.FrameRateDen, 1);
}

// What MP4 players play of copied sound; the rest becomes AAC.
std::string Mp4Sound(const std::string& codec) {
    // Built once, on the first call. A codec in the set maps to itself, as ac3 to ac3; one outside
    // it, such as opus, maps to aac.
    static const std::set<std::string> Played = {"aac", "mp3", "ac3", "eac3", "alac"};
    return Played.count(codec) ? codec : "aac";
}

// Paths are put in single quotes so that spaces and parentheses reach the program intact; they
// must not contain a single quote themselves. The extra text is appended unquoted, so it has to
// begin with a space. Joining stderr to stdout lets the tests look for messages in Output.
test::TRun Convert(int preset, const std::string& folder, const std::vector<std::string>& clips,
                   const std::string& extra = "") {
    std::string command = std::string(TESSALY_CLI) + " convert --quiet --preset " +
                          std::to_string(preset) + " --output-dir '" + folder + "'" + extra;
    for (const std::string& clip : clips)
        command += " '" + clip + "'";
    return test::RunShell(command + " 2>&1");
}

// For a clip x/a.mkv and ".mp4" this gives folder/a_(new).mp4. Only the stem is used, so clips of
// one batch need different stems.
std::string OutputOf(const std::string& folder, const std::string& clip, const char* ext) {
    return folder + "/" + std::filesystem::path(clip).stem().string() + "_(new)" + ext;
}

class NewPresets : public ::testing::TestWithParam<TPreset> {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

// One batch per preset, as a user's; each output against its source.
TEST_P(NewPresets, ConvertEveryShape) {
    const TPreset& preset = GetParam();
    // True when the first character is the terminating zero, that is for an empty string.
    const bool soundOnly = !*preset.Video;
    test::TTempDir dir;
    std::vector<std::string> clips;
    for (const char* kind : Kinds) {
        const std::string clip = test::MediaPath(kind, "1s", 0, 0, 0, Seconds);
        // A sound-only preset has nothing to make of a file without sound.
        if (soundOnly && OfType(test::ReadStreams(clip), AVMEDIA_TYPE_AUDIO).empty())
            continue;
        clips.push_back(clip);
    }
    const test::TRun run = Convert(preset.Index, dir.Path().string(), clips);
    // Not an ASSERT: after a failed run the loop below still goes through the outputs and shows
    // which clip went wrong.
    EXPECT_EQ(run.ExitCode, 0) << run.Output;

    for (const std::string& clip : clips) {
        SCOPED_TRACE(clip);
        const std::string output = OutputOf(dir.Path().string(), clip, preset.Ext);
        const auto source = test::ReadStreams(clip), made = test::ReadStreams(output);
        // Ends the whole test when an output is absent or unreadable, as the checks below compare
        // it stream by stream.
        ASSERT_FALSE(made.empty()) << run.Output;
        // Recognised by the kind's name in the path. MPEG-TS frames its streams in its own way,
        // for example AAC with ADTS headers that MP4 leaves out, so a copy may change packet bytes
        // and the digest checks pass over this clip.
        const bool fromTs = clip.find("ts-layout") != std::string::npos;

        const auto sourceVideo = OfType(source, AVMEDIA_TYPE_VIDEO);
        const auto video = OfType(made, AVMEDIA_TYPE_VIDEO);
        // At most one picture is kept, however many the source has. For mp3-cover the expected
        // count is 0 even with a picture preset, since OfType has removed the cover.
        ASSERT_EQ(video.size(), soundOnly ? 0u : std::min<size_t>(sourceVideo.size(), 1));
        if (!video.empty()) {
            // Reading sourceVideo[0] is valid here: the count check above lets video be non-empty
            // only if the source has a picture too.
            const std::string codec =
                std::string(preset.Video) == "copy" ? sourceVideo[0].Codec : preset.Video;
            EXPECT_EQ(video[0].Codec, codec);
            EXPECT_EQ(video[0].Width, sourceVideo[0].Width) << "the source's own size";
            EXPECT_EQ(video[0].Height, sourceVideo[0].Height);
            // The tolerance allows for rounding in a container's rate but still tells 29.97 from
            // 30, which are 0.03 apart.
            EXPECT_NEAR(FrameRate(output), FrameRate(clip), 0.01) << "and rate";
            // Today's codecs keep a 10-bit source's depth and its HDR colours.
            if (std::string(preset.Video) != "h264" &&
                sourceVideo[0].PixelFormat == "yuv420p10le") {
                // Reached by the HEVC, AV1, VP9 and copy presets. Preset 18 is left out by its
                // "h264", so nothing is asked of its pixel format.
                EXPECT_EQ(video[0].PixelFormat, "yuv420p10le");
                EXPECT_EQ(video[0].ColorTransfer, sourceVideo[0].ColorTransfer);
                EXPECT_EQ(video[0].ColorPrimaries, sourceVideo[0].ColorPrimaries);
            }
            if (std::string(preset.Video) == "copy" && !fromTs) {
                EXPECT_EQ(video[0].Packets, sourceVideo[0].Packets);
                EXPECT_EQ(video[0].Digest, sourceVideo[0].Digest) << "copied packets, unchanged";
            }
        }

        const auto sourceSound = OfType(source, AVMEDIA_TYPE_AUDIO);
        const auto sound = OfType(made, AVMEDIA_TYPE_AUDIO);
        // A sound-only preset gives exactly one track, even for mkv-2audio-subs; clips without
        // sound were left out of its batch. The others must match the source's count, which is 0
        // for mp4-h264-video.
        ASSERT_EQ(sound.size(), preset.EveryTrack ? sourceSound.size() : 1u);
        for (size_t i = 0; i < sound.size(); ++i) {
            SCOPED_TRACE(i);
            std::string codec = preset.Audio;
            // With a copy into .mp4, an opus track is expected as aac and an aac track as aac. A
            // copy into .mkv expects the source's codec whatever it is.
            if (codec == "copy")
                codec = std::string(preset.Ext) == ".mp4" ? Mp4Sound(sourceSound[i].Codec)
                                                          : sourceSound[i].Codec;
            EXPECT_EQ(sound[i].Codec, codec);
            // MP3 and FLAC files have no language of a track to carry it.
            const bool languages =
                std::string(preset.Ext) != ".mp3" && std::string(preset.Ext) != ".flac";
            EXPECT_TRUE(!languages || Language(sound[i]) == Language(sourceSound[i]))
                << "each track's language: " << sound[i].Language;
            // A track that Mp4Sound turned into AAC no longer has the source's codec, so its
            // digest is not compared; only tracks that were really copied are.
            if (codec == sourceSound[i].Codec && std::string(preset.Audio) == "copy" && !fromTs) {
                EXPECT_EQ(sound[i].Digest, sourceSound[i].Digest) << "copied packets, unchanged";
            }
        }

        // Every source here has text subtitles only, which each container with tracks keeps.
        const auto sourceText = OfType(source, AVMEDIA_TYPE_SUBTITLE);
        const auto text = OfType(made, AVMEDIA_TYPE_SUBTITLE);
        ASSERT_EQ(text.size(), *preset.Subtitles ? sourceText.size() : 0u);
        // The counts were asserted equal just above, so both lists can be indexed by i.
        for (size_t i = 0; i < text.size(); ++i) {
            EXPECT_EQ(text[i].Codec, preset.Subtitles);
            EXPECT_EQ(Language(text[i]), Language(sourceText[i]));
        }
    }
}

// The name makes a single preset easy to pick with a filter, as
// All/NewPresets.ConvertEveryShape/Preset18. googletest needs these names to be unique, so no
// Index may occur twice in the table.
INSTANTIATE_TEST_SUITE_P(All, NewPresets, ::testing::ValuesIn(Presets),
                         [](const ::testing::TestParamInfo<TPreset>& test) {
                             return "Preset" + std::to_string(test.param.Index);
                         });

// The picture presets deinterlace what is flagged interlaced, at the source's size.
TEST(Deinterlacing, InterlacedSourcesComeOutWhole) {
    test::BindLibraries();
    const std::string clip = test::MediaPath("ts-mpeg2-interlaced", "1s", 0, 0, 0, Seconds);
    const auto combs = test::CombScores(clip);
    ASSERT_FALSE(combs.empty());
    // The mean over the clip's scores; the assertion before it keeps the divisor from being 0.
    const double combed = std::accumulate(combs.begin(), combs.end(), 0.0) / double(combs.size());
    for (int preset : {18, 22}) {
        SCOPED_TRACE(preset);
        test::TTempDir dir;
        const test::TRun run = Convert(preset, dir.Path().string(), {clip});
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        const std::string output =
            OutputOf(dir.Path().string(), clip, preset == 18 ? ".mp4" : ".webm");
        const auto after = test::CombScores(output);
        ASSERT_FALSE(after.empty());
        // The limit is relative to the source: a mean of 10 before must fall below 7 after.
        EXPECT_LT(std::accumulate(after.begin(), after.end(), 0.0) / double(after.size()),
                  combed * 0.7);
        const auto video = OfType(test::ReadStreams(output), AVMEDIA_TYPE_VIDEO);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].Width, OfType(test::ReadStreams(clip), AVMEDIA_TYPE_VIDEO)[0].Width);
    }
}

// Each level of a constant-quality preset gives a smaller file than the one above it. On one
// thread: x265's threaded lookahead weighs its B-pictures a little differently from run to
// run on a loaded machine, by as much as the step between two levels on so short a clip.
TEST(QualityLevels, OrderTheSizes) {
    test::BindLibraries();
    const std::string clip = test::MediaPath("mp4-h264-video", "quality", 480, 270, 25, 1.5);
    for (int preset : {18, 19}) {
        SCOPED_TRACE(preset);
        std::vector<uintmax_t> sizes;
        for (const char* level : {"Small", "Standard", "High", "Best"}) {
            test::TTempDir dir;
            const test::TRun run = Convert(preset, dir.Path().string(), {clip},
                                           std::string(" --threads 1 --quality ") + level);
            ASSERT_EQ(run.ExitCode, 0) << run.Output;
            sizes.push_back(
                std::filesystem::file_size(OutputOf(dir.Path().string(), clip, ".mp4")));
        }
        for (size_t i = 1; i < sizes.size(); ++i)
            EXPECT_LT(sizes[i - 1], sizes[i]) << "level " << i;
    }
    test::TTempDir dir;
    const test::TRun wrong = Convert(18, dir.Path().string(), {clip}, " --quality Huge");
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_NE(wrong.Output.find("no quality level 'Huge'"), std::string::npos) << wrong.Output;
    const test::TRun none = Convert(11, dir.Path().string(), {clip}, " --quality Best");
    EXPECT_EQ(none.ExitCode, 2);
    EXPECT_NE(none.Output.find("the preset has no quality levels"), std::string::npos);
}

// A copy into MP4 says which streams cannot go in as they are, and re-encodes only those.
TEST(Remux, SaysWhichStreamsCannotBeCopiedAndReencodesOnlyThose) {
    test::BindLibraries();
    const std::string clip = test::MediaPath("mkv-2audio-subs", "1s", 0, 0, 0, Seconds);
    test::TTempDir dir;
    const test::TRun run = Convert(28, dir.Path().string(), {clip});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const auto source = test::ReadStreams(clip);
    for (size_t i = 0; i < source.size(); ++i) {
        // Subtitles are expected to be re-encoded here, while sound is only when Mp4Sound changes
        // its codec. The picture is never expected to be named.
        const bool moved =
            source[i].Type == AVMEDIA_TYPE_SUBTITLE ||
            (source[i].Type == AVMEDIA_TYPE_AUDIO && Mp4Sound(source[i].Codec) != source[i].Codec);
        // The opening bracket closes the number, so that "Stream 1 (" is not found in a line about
        // stream 10.
        const std::string said = "Stream " + std::to_string(i) + " (";
        // Works both ways: a re-encoded stream must be named and a copied one must not.
        EXPECT_EQ(run.Output.find(said) != std::string::npos, moved) << i << run.Output;
    }
    EXPECT_NE(run.Output.find("cannot go into MP4 as it is: MP4 takes text subtitles only as "
                              "mov_text; only this stream is re-encoded, to mov_text."),
              std::string::npos)
        << run.Output;
    const auto made = test::ReadStreams(OutputOf(dir.Path().string(), clip, ".mp4"));
    ASSERT_EQ(made.size(), source.size());
    EXPECT_EQ(made[0].Digest, source[0].Digest) << "the picture is copied";
}

// The loudness tick of a sound-only preset brings the sound to about -16 LUFS.
TEST(Loudness, NormalisesWhenAsked) {
    test::BindLibraries();
    // Integrated loudness is gathered from short overlapping blocks, so 4 seconds give it more to
    // average than a one-second clip would.
    const std::string clip = test::MediaPath("mp4-h264-aac", "loud", 0, 0, 0, 4.0);
    test::TTempDir dir;
    const test::TRun run = Convert(24, dir.Path().string(), {clip}, " --loudness");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const double loudness = test::IntegratedLoudness(OutputOf(dir.Path().string(), clip, ".m4a"));
    // Accepts -18 to -14 LUFS.
    EXPECT_NEAR(loudness, -16.0, 2.0);
    const test::TRun refused = Convert(26, dir.Path().string(), {clip}, " --loudness");
    EXPECT_EQ(refused.ExitCode, 2) << "FLAC stays lossless";
}

} // namespace
} // namespace tessaly
