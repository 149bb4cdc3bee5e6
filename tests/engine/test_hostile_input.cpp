// Inputs and settings found by fuzzing: each once crashed or overflowed.
#include "engine/FFmpeg.h"
#include "media/AVProbe.h"
#include "media/Colour.h"
#include "support/TestMedia.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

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

// Colours a file states outside the library's lists (found by fuzzing a Matroska file's
// Colour element: 205 for the primaries) are read as numbers and taken as unspecified, never
// as values of the enumerations.
TEST(HostileColours, NumbersOutsideTheListsAreUnspecified) {
    AVCodecParameters par{};
    const int stated[4] = {205, AVCOL_TRC_SMPTE2084, -3, AVCOL_RANGE_NB};
    std::memcpy(&par.color_primaries, &stated[0], sizeof(int));
    std::memcpy(&par.color_trc, &stated[1], sizeof(int));
    std::memcpy(&par.color_space, &stated[2], sizeof(int));
    std::memcpy(&par.color_range, &stated[3], sizeof(int));
    const TStatedColours colours = StatedColours(&par);
    EXPECT_EQ(colours.Primaries, AVCOL_PRI_UNSPECIFIED);
    EXPECT_EQ(colours.Transfer, AVCOL_TRC_SMPTE2084) << "a known one is kept";
    EXPECT_EQ(colours.Space, AVCOL_SPC_UNSPECIFIED);
    EXPECT_EQ(colours.Range, AVCOL_RANGE_UNSPECIFIED);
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

// Pass 2 over statistics the encoder cannot plan with: its rate control would read past an
// empty text, and frees its state twice when it fails, so these fail before it opens.
TEST_F(HostileInput, SecondPassOverUnusableStatistics) {
    const std::string stats = Dir.File("stats"), log = stats + "-0.log";
    // One session per run: a session runs once.
    auto run = [&](const std::string& pass, const std::string& bitRate) {
        auto session = std::make_unique<TCustomFFmpeg>();
        session->ResetSession();
        session->SetOption("v", "-1");
        EXPECT_TRUE(session->OpenInputFile(SmallClip())) << session->LastErrorText();
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"vcodec", "mpeg4"},
                                          {"pass", pass},
                                          {"passlogfile", stats},
                                          {"b", bitRate}})
            session->SetOption(name, value);
        EXPECT_TRUE(session->OpenOutputFile(Dir.File("out.avi"))) << session->LastErrorText();
        session->StartRun(false);
        return session;
    };
    auto first = run("1", "300000");
    ASSERT_TRUE(first->Finished()) << first->ErrorMessage();
    first->ResetSession();
    const std::string good = test::FileBytes(log);
    ASSERT_NE(good.find("in:0 "), std::string::npos) << good;

    const struct {
        std::string Text, BitRate, Message;
    } cases[] = {
        {"", "300000", "Two-pass statistics are empty (run the first pass again): " + log},
        {"in:0 out:0 type:1 q:2;\n", "300000", "Two-pass statistics are damaged: " + log},
        {"garbage", "300000", "Two-pass statistics are damaged: " + log},
        {good, "1", "Bit rate 1 is too low for the two-pass statistics in " + log},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + " at " + c.BitRate);
        std::ofstream(log, std::ios::binary | std::ios::trunc) << c.Text;
        auto second = run("2", c.BitRate);
        EXPECT_TRUE(second->ErrorOccurred());
        EXPECT_EQ(second->ErrorMessage(), c.Message);
    }
    std::ofstream(log, std::ios::binary | std::ios::trunc) << good;
    auto second = run("2", "300000");
    EXPECT_TRUE(second->Finished()) << second->ErrorMessage();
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
