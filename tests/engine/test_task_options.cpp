/*
 * Checks how the option records given to TEngineComponent turn into the settings of a task's
 * session, without running a conversion. Assign creates a new task on each call and leaves its
 * number in Index, through which S() and Output() read, so they show the latest task. Settings can
 * arrive as text lines in ExtOptions or as typed fields, and several tests pin down which of the
 * two wins. Refusals are read from the result together with LastErrorText.
 */
#include "engine/EngineComponent.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class TaskOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // A task of the sample clip with the output record applied; false with the text.
    bool Assign(const TOutputOptions& out, const std::string& inputLines = "") {
        TInputOptions in;
        in.ExtOptions = inputLines;
        Index = Component.CreateTask(test::MediaPath("mp4-h264-aac"), &in);
        EXPECT_GE(Index, 0) << Component.LastErrorText();
        // The name carries the task's number, so repeated calls in one test write to out0.avi,
        // out1.avi and so on.
        return Component.AssignTaskOutput(Index, Dir.File("out" + std::to_string(Index) + ".avi"),
                                          &out);
    }
    // Needs a task that Assign has created, as Index starts at -1.
    const TSessionSettings& S() { return Component.GetTask(Index).Session().Settings(); }
    // Needs an Assign that succeeded, since it reads the session's first opened output.
    const TOutputFile& Output() { return Component.GetTask(Index).Session().OutputFile(0); }

    TEngineComponent Component;
    test::TTempDir Dir;
    int Index = -1;
};

TEST_F(TaskOptions, DefaultsChangeOnlyTheAlwaysFields) {
    TOutputOptions out;
    // The lines mix three endings: \n, \r\n and a lone \r.
    out.ExtOptions = "async=1\nvsync=2\r\npadcolor=255\rcopyts=\nalang=eng\nslang=fra\n"
                     "vcodec=mpeg4\ntitle=From a line\nvframes=7";
    ASSERT_TRUE(Assign(out)) << Component.LastErrorText();
    // The field wins even at its default: the line asks for 1, yet the setting is 0. The sync
    // method, pad colour and languages below follow the same rule.
    EXPECT_EQ(S().Sound.AudioSyncMethod, 0);
    EXPECT_EQ(S().Coding.VideoSyncMethod, -1);
    EXPECT_EQ(S().Picture.PadColor.Y, 0);
    EXPECT_EQ(S().Picture.PadColor.U, 128);
    EXPECT_EQ(S().Timing.CopyTs, 0) << "a line for copyts has no effect while the field is off";
    EXPECT_EQ(S().NextAudio.Language, "");
    EXPECT_EQ(S().NextSubtitle.Language, "");
    // Lines whose fields are left unset stay in force.
    EXPECT_EQ(Output().Streams[0].Codec->codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(S().Tags.Title, "From a line");
    EXPECT_EQ(S().Timing.MaxFrames[flVideo], 7);
    // Set by neither a line nor a field, so the session's own default of 256 remains, as does the
    // unlimited recording time.
    EXPECT_EQ(S().Sound.AudioVolume, 256);
    EXPECT_EQ(S().Timing.RecordingTime, INT64_MAX);
}

TEST_F(TaskOptions, FieldsWinOverLines) {
    TOutputOptions out;
    out.ExtOptions = "vcodec=mpeg4";
    out.VideoCodec = "libx264";
    out.AudioSync = 1;
    out.CopyTimestamps = true;
    // Red sits in the lowest byte, so the order is blue, green, red from the top. Pure red drives
    // V to its maximum, which is checked below.
    out.PadColor = 0x0000ff; // red
    out.AudioBitrate = 96000;
    out.RecordingTime = 1500;
    out.Title = "From the field";
    out.FrameSize = "160x120";
    out.CropTop = 0;
    ASSERT_TRUE(Assign(out)) << Component.LastErrorText();
    EXPECT_EQ(Output().Streams[0].Codec->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(Output().Streams[0].Codec->width, 160);
    EXPECT_EQ(Output().Streams[1].Codec->bit_rate, 96000);
    EXPECT_EQ(S().Sound.AudioSyncMethod, 1);
    EXPECT_EQ(S().Timing.CopyTs, 1);
    EXPECT_EQ(S().Picture.PadColor.V, 255);
    // The field's 1500 arrives unconverted.
    EXPECT_EQ(S().Timing.TotalOutputDuration, 1500);
    EXPECT_EQ(S().Tags.Title, "From the field");
    EXPECT_EQ(Component.GetTask(Index).OutputOptions.FileName, Dir.File("out0.avi"))
        << "the record's file name is filled from the argument";
}

TEST_F(TaskOptions, GuardsTargetsAndTags) {
    TOutputOptions out;
    out.Target = 4;
    ASSERT_TRUE(Assign(out));
    EXPECT_EQ(S().Picture.FrameWidth, 320) << "no preset for 4";

    // A fresh record for each case, so the previous case's fields cannot carry over.
    out = TOutputOptions();
    out.Target = 3;
    out.TargetNorm = 2;
    ASSERT_TRUE(Assign(out)) << Component.LastErrorText();
    EXPECT_EQ(Output().Streams[0].Codec->width, 720);
    EXPECT_EQ(Output().Streams[0].Codec->height, 480);

    for (auto [field, message] :
         {std::pair{&TOutputOptions::AudioTag, "audio tag parameter must be 4 chars"},
          std::pair{&TOutputOptions::VideoTag, "video tag parameter must be 4 chars"}}) {
        out = TOutputOptions();
        // Three characters where four are required. The member pointer puts both tags through the
        // same check.
        out.*field = "mp4";
        EXPECT_FALSE(Assign(out));
        EXPECT_EQ(Component.LastErrorText(), message);
    }
    out = TOutputOptions();
    // One odd side is enough for a refusal: 641 is odd while 480 is even.
    out.FrameSize = "641x480";
    EXPECT_FALSE(Assign(out));
    EXPECT_EQ(Component.LastErrorText(), "Frame size must be a multiple of 2");
}

TEST_F(TaskOptions, InputRecord) {
    TInputOptions in;
    in.StartTime = 0;
    in.ProgramID = -1;
    int index = Component.CreateTask(test::MediaPath("mp4-h264-aac"), &in);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Component.GetTask(index).Session().InputTsOffset(0), 0)
        << "StartTime 0 sets no start";
    EXPECT_EQ(Component.GetTask(index).InputOptions.FileName, test::MediaPath("mp4-h264-aac"));

    in.StartTime = 500;
    in.FileFormat = "mov";
    index = Component.CreateTask(test::MediaPath("mp4-h264-aac"), &in);
    ASSERT_GE(index, 0) << Component.LastErrorText();
    // StartTime is in milliseconds and the offset in microseconds: 500 becomes -500,000, negative
    // because it moves the start back to zero.
    EXPECT_EQ(Component.GetTask(index).Session().InputTsOffset(0), -500000);

    in = TInputOptions();
    in.FileFormat = "nosuch";
    EXPECT_EQ(Component.CreateTask(test::MediaPath("mp4-h264-aac"), &in), -1);
    EXPECT_EQ(Component.LastErrorText(), "Unknown input format: nosuch");
}

TEST_F(TaskOptions, HookTimeRanges) {
    using TRanges = std::vector<std::pair<int64_t, int64_t>>;
    // Milliseconds become microseconds, so 2000-3000 gives 2,000,000 to 3,000,000. The range that
    // ends before it starts is dropped, spaces are ignored, and an unreadable start counts as -1
    // ms, hence -1000.
    EXPECT_EQ(ParseHookTimeRanges("5000-1000,  2000-3000  ,x-4000"),
              (TRanges{{2000000, 3000000}, {-1000, 4000000}}));
    EXPECT_EQ(ParseHookTimeRanges(""), TRanges{});
    EXPECT_EQ(ParseHookTimeRanges("7"), TRanges{}) << "no stop";

    TOutputOptions out;
    out.HookTimeRanges = "10-20,0-5";
    ASSERT_TRUE(Assign(out));
    // The session holds the ranges sorted by start, whereas the parser above keeps the order of
    // the text.
    EXPECT_EQ(S().Hooks.HookRanges, (TRanges{{0, 5000}, {10000, 20000}}));
    // The hook flags come first: ranges are not parsed then.
    out.BeforeHook = true;
    ASSERT_TRUE(Assign(out));
    EXPECT_TRUE(S().Hooks.HookRanges.empty());
    EXPECT_TRUE(bool(Component.GetTask(Index).Session().BeforeHookHandler));
    // BeforeHook is still true in the record, so this shows that the custom hook takes precedence
    // and only its handler is installed.
    out.CustomHook = true;
    ASSERT_TRUE(Assign(out));
    EXPECT_TRUE(bool(Component.GetTask(Index).Session().CustomHookHandler));
    EXPECT_FALSE(bool(Component.GetTask(Index).Session().BeforeHookHandler));
}

TEST_F(TaskOptions, CodecThreadsOfNewTasks) {
    ASSERT_TRUE(Assign(TOutputOptions()));
    EXPECT_EQ(S().ThreadCount, 1) << "one thread, as the classic engine";
    // Applies to tasks created from now on, which is why a new one is assigned before the check.
    Component.CodecThreads = 0;
    ASSERT_TRUE(Assign(TOutputOptions()));
    EXPECT_EQ(S().ThreadCount, 0);
    EXPECT_EQ(Output().Streams[0].Codec->thread_count, 0) << "the libraries choose";
    EXPECT_THROW(Component.GetTask(Index).Session().SetOption("threads", "4"), FFMpegException)
        << "the option keeps its refusal";
}

TEST_F(TaskOptions, Timestamps) {
    // Fills in the global timezone, which the next line reads.
    tzset();
    // Dates are local time in days, while timezone counts seconds west of UTC. One hour east is
    // -3600, which gives a bias of about +0.0417 days.
    const double bias = double(-timezone) / 86400.0;
    EXPECT_EQ(TimestampSeconds(25569.0 + bias), 0);
    // One and a half days after the zero point: 1.5 × 86,400 = 129,600 seconds.
    EXPECT_EQ(TimestampSeconds(25570.5 + bias), 129600);
    EXPECT_NEAR(double(TimestampSeconds(0)), double(std::time(nullptr)), 2.0) << "0 is now";
    TOutputOptions out;
    out.Timestamp = 25569.0 + bias + 1;
    ASSERT_TRUE(Assign(out));
    EXPECT_EQ(S().Timing.RecTimestamp, 86400);
}

} // namespace
} // namespace tessaly
