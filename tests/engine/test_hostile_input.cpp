// Inputs and settings found by fuzzing: each once crashed or overflowed.
#include "engine/FFmpeg.h"
#include "media/AVProbe.h"
#include "support/TestMedia.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace tessaly {
namespace {

class HostileInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    void SetUp() override {
        Session.ResetSession();
        Session.SetOption("v", "-1");
    }
    void TearDown() override { Session.ResetSession(); }

    void OpenInput(const std::string& input) {
        ASSERT_TRUE(Session.OpenInputFile(input)) << Session.LastErrorText();
    }
    void OpenOutput(const std::string& output) {
        ASSERT_TRUE(Session.OpenOutputFile(output)) << Session.LastErrorText();
    }
    static std::string SmallClip() {
        return test::MediaPath("avi-mpeg4-mp3", "small", 64, 48, 10, 0.4);
    }

    test::TTempDir Dir;
    TCustomFFmpeg Session;
};

void PutLE32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// An AVI whose video header claims a picture so large that width × height overflows, in a
// codec nothing decodes, so that the header's size stays.
TEST_F(HostileInput, HugePictureSizeInTheHeader) {
    std::string bytes = test::FileBytes(SmallClip());
    const size_t video = bytes.find("vids");
    ASSERT_NE(video, std::string::npos);
    const size_t format = bytes.find("strf", video);
    ASSERT_NE(format, std::string::npos);
    // strf: chunk size, then the bitmap header's size, width, height, planes, bits, codec.
    PutLE32(bytes, format + 12, 1911932629);
    PutLE32(bytes, format + 16, 344304195);
    bytes.replace(format + 24, 4, "ZZZZ");
    const std::string input = Dir.File("huge.avi");
    std::ofstream(input, std::ios::binary) << bytes;

    ASSERT_NO_FATAL_FAILURE(OpenInput(input));
    Session.SetOption("vcodec", "mpeg4");
    ASSERT_NO_FATAL_FAILURE(OpenOutput(Dir.File("out.avi")));
    Session.StartRun(false);
    EXPECT_TRUE(Session.ErrorOccurred());
    EXPECT_EQ(Session.ErrorMessage(), "Cannot allocate temp picture, check pix fmt");
    Session.ResetSession();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.avi"))) << "nothing was written";
}

// A pad so wide that the picture's area overflows when the sample aspect is derived: the
// run fails with a clear text, and nothing overflows on the way.
TEST_F(HostileInput, HugePadding) {
    ASSERT_NO_FATAL_FAILURE(OpenInput(SmallClip()));
    Session.SetOption("padleft", "338181540");
    ASSERT_NO_FATAL_FAILURE(OpenOutput(Dir.File("out.avi")));
    Session.StartRun(false);
    EXPECT_TRUE(Session.ErrorOccurred());
    EXPECT_EQ(Session.ErrorMessage(), "avpicture_alloc fail");
    Session.ResetSession();
}

// Settings beyond the fields they go to are held at the fields' ends instead of overflowing.
TEST_F(HostileInput, HugeSettingsAreHeldAtTheFieldsEnds) {
    const struct {
        const char *Name, *Value;
        std::function<int(const TOutputFile&)> Field;
    } cases[] = {
        {"muxdelay", "23333333333333333",
         [](const TOutputFile& f) { return f.Context->max_delay; }},
        {"aq", "999999999999999",
         [](const TOutputFile& f) { return f.Streams.back().Codec->global_quality; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Session.ResetSession();
        ASSERT_NO_FATAL_FAILURE(OpenInput(SmallClip()));
        Session.SetOption(c.Name, c.Value);
        ASSERT_NO_FATAL_FAILURE(OpenOutput(Dir.File(std::string(c.Name) + ".avi")));
        EXPECT_EQ(c.Field(Session.OutputFile(0)), INT_MAX);
    }
}

// Pass 2 over empty statistics: the encoders' parser would read past the text.
TEST_F(HostileInput, SecondPassOverEmptyStatistics) {
    const std::string stats = Dir.File("stats");
    std::ofstream(stats + "-0.log").close();
    ASSERT_NO_FATAL_FAILURE(OpenInput(SmallClip()));
    Session.SetOption("vcodec", "mpeg4");
    Session.SetOption("pass", "2");
    Session.SetOption("passlogfile", stats);
    ASSERT_NO_FATAL_FAILURE(OpenOutput(Dir.File("out.avi")));
    Session.StartRun(false);
    EXPECT_TRUE(Session.ErrorOccurred());
    EXPECT_EQ(Session.ErrorMessage(),
              "Two-pass statistics are empty (run the first pass again): " + stats + "-0.log");
    Session.ResetSession();
}

// A timestamp gap is filled with copies of the last picture, but only up to the recording
// time: a broken stamp once gave hours of copies for a one-second output.
TEST_F(HostileInput, TimestampGapFilledOnlyUpToTheRecordingTime) {
    ASSERT_NO_FATAL_FAILURE(OpenInput(test::MediaPath("mkv-gap", "small", 64, 48, 25, 2.0)));
    Session.SetOption("vcodec", "mpeg4");
    Session.SetOption("t", "1");
    const std::string output = Dir.File("out.avi");
    ASSERT_NO_FATAL_FAILURE(OpenOutput(output));
    Session.StartRun(false);
    ASSERT_TRUE(Session.Finished()) << Session.ErrorMessage();
    Session.ResetSession();

    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_GE(info.Duration, 900000);
    EXPECT_LE(info.Duration, 1100000) << "the gap of 8 s is not filled past the second";
}

} // namespace
} // namespace tessaly
