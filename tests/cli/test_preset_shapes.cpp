// Every output format preset on the shapes ordinary files have, through tessaly-cli convert.
#include "support/Process.h"
#include "support/TestMedia.h"

#include "media/AVProbe.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The two flags say which streams every preset must leave in the output; they are checked for
// absence as well as presence.
struct TShape {
    const char* Kind;
    bool Video; // a real picture stream (a cover picture is not one)
    bool Audio;
};

// The test reads Shapes[i] for the clip it stored at place i, so clips must be added in this order
// with none left out.
const TShape Shapes[] = {
    {"mp3-cover", false, true},       {"mp4-cover", true, true},
    {"ts-layout-switch", true, true}, {"mp4-h264-10bit", true, true},
    {"mkv-subs", true, true},         {"mp4-h264-video", true, false},
    {"mkv-stereo-51", true, true},    {"mkv-2audio-subs", true, true},
};
// Presets 0 to 17 are run, as Range leaves out its upper end; a preset added within this table's
// range needs a new count here.
constexpr int PresetCount = 18;
constexpr double Seconds = 1.0;

class PresetShapes : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

// One run per preset converts every shape, as a user's batch would; each output is checked.
TEST_P(PresetShapes, ConvertsEveryShape) {
    const int preset = GetParam();
    test::TTempDir dir;
    std::string command = std::string(TESSALY_CLI) + " convert --quiet --preset " +
                          std::to_string(preset) + " --output-dir '" + dir.Path().string() + "'";
    std::vector<std::string> clips;
    for (const TShape& shape : Shapes) {
        // Short clips keep the table fast; the 720p kind at a smaller size.
        const bool large = std::string(shape.Kind) == "mp4-h264-video";
        clips.push_back(
            test::MediaPath(shape.Kind, "1s", large ? 640 : 0, large ? 360 : 0, 0, Seconds));
        command += " '" + clips.back() + "'";
    }
    const test::TRun run = test::RunShell(command + " 2>&1");
    // A failure is noted without ending the test, so the loop below can still tell which shape has
    // no output.
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string& said = run.Output;

    for (size_t i = 0; i < clips.size(); ++i) {
        const TShape& shape = Shapes[i];
        SCOPED_TRACE(shape.Kind);
        // The extension depends on the preset, so the output is searched for by its beginning.
        // Including "_(new)" keeps a stem that is the start of another from matching the wrong
        // file.
        const std::string stem = std::filesystem::path(clips[i]).stem().string() + "_(new)";
        std::string output;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().starts_with(stem))
                output = entry.path().string();
        ASSERT_FALSE(output.empty()) << said;
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
        EXPECT_EQ(probe.VideoStreamCount() > 0, shape.Video);
        EXPECT_EQ(probe.AudioStreamCount() > 0, shape.Audio);
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        // Duration is in microseconds. For one second of material, 0.65 to 1.35 seconds pass,
        // which leaves room for the padding of codecs and containers.
        EXPECT_NEAR(info.Duration / 1e6, Seconds, 0.35);
        if (shape.Video) {
            TProbeVideoInfo video;
            probe.QueryVideoStream(-1, video);
            EXPECT_GT(video.Width, 0);
            // Only a floor is asked, not the source's own rate; the maximum guards against a
            // denominator of 0.
            EXPECT_GT(double(video.FrameRateNum) / std::max(video.FrameRateDen, 1), 10.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, PresetShapes, ::testing::Range(0, PresetCount),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return "Preset" + std::to_string(test.param);
                         });

} // namespace
} // namespace tessaly
