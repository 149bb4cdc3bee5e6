// The judge that reads converted files back, checked on the test media drawn for it: what it
// reads from them is what the writer put in.
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "support/FrameCheck.h"
#include "support/LogCapture.h"
#include "support/TestMedia.h"
#include "tools/mkmedia/MediaWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace tessaly {
namespace {

using test::MediaPath;

class FrameCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

// The stored pictures keep the marker top-left; only the display matrix says how to turn them.
TEST_F(FrameCheck, ReadsRotationApartFromStoredPictures) {
    const struct {
        const char* Kind;
        double Rotation;
    } clips[] = {{"mp4-rotate-90", -90}, {"mp4-rotate-270", 90}};
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.Kind);
        const test::TVideoReadout video = test::ReadVideo(MediaPath(clip.Kind));
        EXPECT_NEAR(video.Rotation, clip.Rotation, 0.01);
        EXPECT_EQ(video.DecodeErrors, 0);
        ASSERT_EQ(video.Pictures.size(), 50u);
        for (const test::TPicture& picture : video.Pictures) {
            EXPECT_EQ(picture.Width, 320);
            EXPECT_EQ(picture.Height, 240);
            EXPECT_EQ(picture.MarkerCorner, 0) << "at " << picture.Time;
        }
    }
}

std::vector<double> VfrSectionTimes() {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(0.2 * i);
    for (int i = 0; i < 30; ++i) // stamped in whole milliseconds
        times.push_back(1.0 + std::floor(i * 1000.0 / 30) / 1000);
    return times;
}

// Every picture's band names its source frame, shown at the source's time for it.
TEST_F(FrameCheck, ReadsIndexBandAtSourceTimes) {
    const struct {
        const char* Kind;
        std::vector<double> Times; // from the first picture
    } clips[] = {
        {"mp4-slideshow", {0, 1}},
        {"gif-animated", {0, 0.1, 0.4, 0.5, 0.8, 0.9, 1.2, 1.3, 1.6, 1.7}},
        {"mkv-vfr-sections", VfrSectionTimes()},
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.Kind);
        const test::TVideoReadout video = test::ReadVideo(MediaPath(clip.Kind));
        EXPECT_EQ(video.DecodeErrors, 0);
        ASSERT_EQ(video.Pictures.size(), clip.Times.size());
        // Matroska shifts the whole file by the sound's 23 ms of encoder priming.
        EXPECT_NEAR(video.Pictures[0].Time, 0, 0.03);
        for (size_t i = 0; i < clip.Times.size(); ++i) {
            const test::TPicture& picture = video.Pictures[i];
            EXPECT_EQ(picture.Index, int(i % 26)) << "picture " << i;
            EXPECT_NEAR(picture.Time - video.Pictures[0].Time, clip.Times[i], 0.002)
                << "picture " << i;
        }
    }
}

TEST_F(FrameCheck, SeesFullRangeExtremes) {
    const test::TVideoReadout video = test::ReadVideo(MediaPath("avi-mjpeg-fullrange"));
    EXPECT_EQ(video.ColorRange, AVCOL_RANGE_JPEG);
    EXPECT_EQ(video.DecodeErrors, 0);
    ASSERT_EQ(video.Pictures.size(), 50u);
    for (const test::TPicture& picture : video.Pictures) {
        EXPECT_LE(picture.LumaMin, 5) << "at " << picture.Time;
        EXPECT_GE(picture.LumaMax, 250) << "at " << picture.Time;
    }
}

TEST_F(FrameCheck, SeesHdr10Signalling) {
    const test::TVideoReadout video = test::ReadVideo(MediaPath("mp4-hevc10-pq"));
    EXPECT_TRUE(video.HasMasteringDisplay);
    EXPECT_TRUE(video.HasContentLight);
    EXPECT_EQ(video.ColorPrimaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(video.ColorTransfer, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(video.ColorSpace, AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(video.ColorRange, AVCOL_RANGE_MPEG);
    EXPECT_EQ(video.PixelFormat, "yuv420p10le");
    EXPECT_EQ(video.Pictures.size(), 50u);
    EXPECT_EQ(video.DecodeErrors, 0);
}

// Decoded times, not the containers' claims: AAC's 23 ms of priming count as sound where the
// container does not cut them.
TEST_F(FrameCheck, TellsWhenEachStreamStarts) {
    const std::string late = MediaPath("mkv-late-audio", "4s", 0, 0, 0, 4.0);
    const test::TAudioReadout audio = test::ReadAudio(late);
    EXPECT_NEAR(audio.FirstSampleTime, 2.0, 0.03);
    EXPECT_NEAR(audio.ToneHz, 440, 5);
    EXPECT_NEAR(test::StreamStartOffset(late), -2.0, 0.03);

    EXPECT_NEAR(test::StreamStartOffset(MediaPath("mp4-frag-late-video")), 0.08, 0.03);
}

// Each service of the multiplex read through its own streams.
TEST_F(FrameCheck, ReadsEachProgramOnItsOwn) {
    const std::string file = MediaPath("ts-two-programs");
    TInputContextPtr input = test::OpenMedia(file);
    ASSERT_TRUE(input);
    ASSERT_EQ(input->nb_programs, 2u);
    for (unsigned p = 0; p < input->nb_programs; ++p) {
        const AVProgram* program = input->programs[p];
        SCOPED_TRACE("program " + std::to_string(program->id));
        int video = -1, audio = -1;
        for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
            const int index = int(program->stream_index[s]);
            const AVMediaType type = input->streams[index]->codecpar->codec_type;
            (type == AVMEDIA_TYPE_VIDEO ? video : audio) = index;
        }
        ASSERT_GE(video, 0);
        ASSERT_GE(audio, 0);
        const bool second = program->id == 2;
        EXPECT_NEAR(test::ReadAudio(file, audio).ToneHz, second ? 880 : 440, 5);
        const test::TVideoReadout pictures = test::ReadVideo(file, video);
        ASSERT_EQ(pictures.Pictures.size(), 50u);
        for (const test::TPicture& picture : pictures.Pictures)
            if (second)
                EXPECT_LE(picture.LumaMax, 40);
            else
                EXPECT_GE(picture.LumaMax, 200);
    }
}

// Most packets of the rip come without a time; the decoder still gives every picture its own.
TEST_F(FrameCheck, DecodesPacketsWithoutTimes) {
    const std::string file = MediaPath("mpeg-ps-nopts");
    {
        TInputContextPtr input = test::OpenMedia(file);
        ASSERT_TRUE(input);
        TPacketPtr packet(av::av_packet_alloc());
        int packets = 0, timeless = 0;
        while (av::av_read_frame(input.get(), packet.get()) >= 0) {
            if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++packets;
                timeless += packet->pts == AV_NOPTS_VALUE;
            }
            av::av_packet_unref(packet.get());
        }
        EXPECT_EQ(packets, 50);
        EXPECT_GT(timeless * 2, packets);
    }
    const test::TVideoReadout video = test::ReadVideo(file);
    EXPECT_EQ(video.DecodeErrors, 0);
    ASSERT_EQ(video.Pictures.size(), 50u);
    for (size_t i = 1; i < video.Pictures.size(); ++i)
        EXPECT_NEAR(video.Pictures[i].Time - video.Pictures[i - 1].Time, 0.04, 0.001)
            << "picture " << i;
}

TEST_F(FrameCheck, CountsDamage) {
    test::TTempDir dir;
    const std::string damaged = dir.File("damaged.avi");
    testmedia::FlipBytes(MediaPath("avi-mjpeg-fullrange"), damaged, 200, 7);
    const test::TLogCapture quiet; // the decoder's complaints, kept off the test's output
    EXPECT_GT(test::ReadVideo(damaged).DecodeErrors, 0);
}

} // namespace
} // namespace tessaly
