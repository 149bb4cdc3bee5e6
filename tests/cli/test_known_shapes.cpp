// Shapes that converters are known to get wrong, each through one preset of tessaly-cli convert
// and judged by decoding the output: pictures turned upright, every frame kept, stills given
// their length, the right picture on screen at every moment, odd and tiny sizes; the streams
// of one program, sound copied where the container takes it, and what a file lacks said plainly.
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "support/FrameCheck.h"
#include "support/MediaCheck.h"
#include "support/Process.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

constexpr double Unchecked = std::numeric_limits<double>::quiet_NaN();
constexpr int AnyCorner = -2;

enum class TTurn {
    Any,
    Upright,  // no display matrix left: the pictures themselves were turned
    AsSource, // the source's matrix kept with the stored pictures
};

enum class TDynamicRange {
    Any,
    Sdr709, // 8-bit, tagged BT.709 throughout, within the limited range
    Hdr10,  // deeper than 8 bits, BT.2020 PQ, with the mastering display's levels
};

struct TRow {
    const char* Name;
    const char* Kind;
    double Seconds = 2.0; // the fixture's length; 2 s is the kinds' own default
    int Preset = 0;
    std::vector<const char*> Options = {}; // NAME=VALUE engine options
    // Orientation.
    int Width = 0, Height = 0; // every decoded picture's size
    int Corner = AnyCorner;    // every decoded picture's marker corner
    TTurn Turn = TTurn::Any;
    bool ShownPortrait = false; // Width * SAR / Height < 1
    // Timing.
    int Pictures = 0;                // exact count
    double LastTime = Unchecked;     // s, ±0.02
    double MinDuration = Unchecked;  // the container's, s
    double StillSeconds = Unchecked; // how long the video shows, ±0.1
    double ConstantFps = Unchecked;  // every step between pictures
    bool OnScreen = false;           // the source picture due at every output picture
    bool StartOffset = false;        // the A/V start offset kept
    bool Sync = false;               // pictures against sound as heard, within a frame
    // Size.
    bool EvenSize = false;
    double Aspect = Unchecked; // display aspect, within 1 %
    // Colour.
    bool LevelsAsTagged = false; // black and white edges at the levels the range tag says
    TDynamicRange Range = TDynamicRange::Any;
};

// The rows of each kind of check.
TRow Synced(const char* name, const char* kind, double seconds, int preset) {
    return {.Name = name, .Kind = kind, .Seconds = seconds, .Preset = preset, .Sync = true};
}

TRow Turned(const char* name, const char* kind, int preset, int width, int height, int corner,
            TTurn turn, std::vector<const char*> options = {}) {
    return {.Name = name,
            .Kind = kind,
            .Preset = preset,
            .Options = std::move(options),
            .Width = width,
            .Height = height,
            .Corner = corner,
            .Turn = turn};
}

TRow EveryFrame(const char* name, int preset) {
    return {.Name = name,
            .Kind = "mp4-h264-aac",
            .Preset = preset,
            .Pictures = 50,
            .LastTime = 1.96,
            .MinDuration = 1.99};
}

TRow Still(const char* name, const char* kind, int preset, int pictures, double seconds,
           std::vector<const char*> options = {}) {
    return {.Name = name,
            .Kind = kind,
            .Preset = preset,
            .Options = std::move(options),
            .Pictures = pictures,
            .StillSeconds = seconds,
            .ConstantFps = pictures > 1 ? pictures / seconds : Unchecked};
}

TRow Timed(const char* name, const char* kind, double seconds, int preset, bool sound) {
    return {.Name = name,
            .Kind = kind,
            .Seconds = seconds,
            .Preset = preset,
            .OnScreen = true,
            .StartOffset = sound};
}

TRow Sized(const char* name, const char* kind, int preset, bool odd) {
    return {.Name = name,
            .Kind = kind,
            .Preset = preset,
            .EvenSize = odd,
            .Aspect = odd ? 853.0 / 480 : Unchecked};
}

TRow Levels(const char* name, int preset) {
    return {.Name = name, .Kind = "avi-mjpeg-fullrange", .Preset = preset, .LevelsAsTagged = true};
}

TRow Hdr(const char* name, int preset, TDynamicRange range) {
    return {.Name = name, .Kind = "mp4-hevc10-pq", .Preset = preset, .Range = range};
}

const TRow Rows[] = {
    // The stored top-left marker, turned a quarter clockwise for display, shows top-right.
    Turned("Rotate90_H264_Upright", "mp4-rotate-90", 18, 240, 320, 1, TTurn::Upright),
    Turned("Rotate270_VP9_Upright", "mp4-rotate-270", 22, 240, 320, 2, TTurn::Upright),
    Turned("Rotate90_Mp4Copy_KeepsMatrix", "mp4-rotate-90", 28, 320, 240, 0, TTurn::AsSource),
    Turned("Rotate90_H264_NoAutorotate", "mp4-rotate-90", 18, 320, 240, 0, TTurn::AsSource,
           {"autorotate=0"}),
    // A fixed frame size still shows upright.
    {.Name = "Rotate90_DivX_ShownPortrait",
     .Kind = "mp4-rotate-90",
     .Preset = 11,
     .ShownPortrait = true},
    EveryFrame("EveryFrame_Mpeg4", 0),
    EveryFrame("EveryFrame_DivX", 11),
    EveryFrame("EveryFrame_H264", 18),
    EveryFrame("EveryFrame_H265", 19),
    EveryFrame("EveryFrame_VP9", 22),
    Still("Jpeg_H264_FiveSeconds", "jpeg-image", 18, 1, 5),
    Still("Png_DivX_FiveSeconds", "png-image", 11, 125, 5),
    Still("Png_H264_StillDuration2", "png-image", 18, 1, 2, {"still_duration=2"}),
    Timed("Slideshow_DivX", "mp4-slideshow", 5, 11, true),
    Timed("Slideshow_Mpeg4", "mp4-slideshow", 5, 0, true),
    Timed("Slideshow_H264", "mp4-slideshow", 5, 18, true),
    Timed("Gif_DivX", "gif-animated", 2, 11, false),
    Timed("Gif_H264", "gif-animated", 2, 18, false),
    Timed("VfrSections_DivX", "mkv-vfr-sections", 4, 11, true),
    Timed("VfrSections_VP9", "mkv-vfr-sections", 4, 22, true),
    Sized("OddWidth_H264", "mkv-853x480", 18, true),
    Sized("OddWidth_H265", "mkv-853x480", 19, true),
    Sized("OddWidth_AV1", "mkv-853x480", 21, true),
    // Too small for the deinterlacer; converted without it.
    Sized("Tiny_H264", "mkv-2x2", 18, false),
    Sized("Tiny_VP9", "mkv-2x2", 22, false),
    // Pictures that start after their sound (a fragmented recording), sound that starts late.
    Synced("LateVideo_Mpeg4", "mp4-frag-late-video", 2, 0),
    Synced("LateVideo_DivX", "mp4-frag-late-video", 2, 11),
    Synced("LateVideo_Dvd", "mp4-frag-late-video", 2, 17),
    Synced("LateVideo_H264", "mp4-frag-late-video", 2, 18),
    Synced("LateVideo_VP9", "mp4-frag-late-video", 2, 22),
    Synced("LateSound_DivX", "mkv-late-audio", 4, 11),
    Synced("LateSound_Mpeg4", "mkv-late-audio", 4, 0),
    Synced("LateSound_Dvd", "mkv-late-audio", 4, 17),
    Synced("LateSound_H264", "mkv-late-audio", 4, 18),
    Timed("Ntsc_DivX", "mp4-ntsc", 2, 11, true),
    Timed("Ntsc_Mpeg4", "mp4-ntsc", 2, 0, true),
    Synced("SoundGap_DivX", "mkv-sound-gap", 2, 11),
    Synced("SoundGap_H264", "mkv-sound-gap", 2, 18),
    Synced("SoundGap_Dvd", "mkv-sound-gap", 2, 17),
    // Full-range camera MJPEG: each encoder's range, the tag saying which.
    Levels("FullRange_DivX", 11),
    Levels("FullRange_H264", 18),
    Levels("FullRange_AV1", 21),
    Levels("FullRange_VP9", 22),
    Hdr("Hdr_H264_ToneMapped", 18, TDynamicRange::Sdr709),
    Hdr("Hdr_H265_KeepsHdr", 19, TDynamicRange::Hdr10),
    Hdr("Hdr_AV1_KeepsHdr", 21, TDynamicRange::Hdr10),
    Hdr("Hdr_VP9_KeepsHdr", 22, TDynamicRange::Hdr10),
};

void PrintTo(const TRow& row, std::ostream* out) {
    *out << row.Name;
}

std::string Fixture(const TRow& row) {
    if (row.Seconds == 2.0)
        return test::MediaPath(row.Kind);
    std::ostringstream variant;
    variant << row.Seconds << "s";
    return test::MediaPath(row.Kind, variant.str(), 0, 0, 0, row.Seconds);
}

// The one file the conversion wrote; empty when there is none.
std::string OnlyOutput(const std::filesystem::path& folder) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!found.empty())
            return "";
        found = entry.path().string();
    }
    return found;
}

// The median step between consecutive pictures; a lone picture counts as 20 ms.
double Interval(const std::vector<test::TPicture>& pictures) {
    if (pictures.size() < 2)
        return 0.02;
    std::vector<double> steps;
    for (size_t i = 1; i < pictures.size(); ++i)
        steps.push_back(pictures[i].Time - pictures[i - 1].Time);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

struct TContainerTimes {
    double Duration = Unchecked;      // the file's, s
    double VideoDuration = Unchecked; // the video stream's, s, where the container says
    double LastPacketDuration = 0;    // of the latest video packet, s; 0 when unsaid
    double End = Unchecked;           // where the file ends, s
    bool Sound = false;
};

TContainerTimes ContainerTimes(const std::string& file) {
    TContainerTimes times;
    TInputContextPtr input = test::OpenMedia(file);
    if (!input)
        return times;
    if (input->duration != AV_NOPTS_VALUE) {
        times.Duration = double(input->duration) / AV_TIME_BASE;
        const int64_t start = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
        times.End = double(start + input->duration) / AV_TIME_BASE;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
        times.Sound = times.Sound || input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams && video < 0; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = int(i);
    if (video < 0)
        return times;
    const AVStream* stream = input->streams[video];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        times.VideoDuration = double(stream->duration) * av_q2d(stream->time_base);
    TPacketPtr packet(av::av_packet_alloc());
    int64_t latest = AV_NOPTS_VALUE;
    while (av::av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE &&
            (latest == AV_NOPTS_VALUE || packet->pts >= latest)) {
            latest = packet->pts;
            times.LastPacketDuration = double(packet->duration) * av_q2d(stream->time_base);
        }
        av::av_packet_unref(packet.get());
    }
    return times;
}

// Index of the last source picture shown by time t (the first one before it starts).
int IndexAt(const std::vector<test::TPicture>& source, double t) {
    int index = source.front().Index;
    for (const test::TPicture& picture : source)
        if (picture.Time <= t)
            index = picture.Index;
    return index;
}

// Whether the source shows the index at some moment from..to.
bool ShownBetween(const std::vector<test::TPicture>& source, int index, double from, double to) {
    if (IndexAt(source, from) == index)
        return true;
    return std::any_of(source.begin(), source.end(), [&](const test::TPicture& picture) {
        return picture.Time > from && picture.Time <= to && picture.Index == index;
    });
}

// Every output picture shows a source picture on screen within half an output frame of its
// time (where a change falls between two output frames, either side is right); and the output
// ends where the source does, to within a frame.
void ExpectSourceOnScreen(const std::vector<test::TPicture>& source, double sourceEnd,
                          const std::vector<test::TPicture>& output, double outputEnd) {
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(output.empty());
    const double interval = Interval(output);
    const double h = interval / 2;
    int wrong = 0;
    for (const test::TPicture& picture : output) {
        if (picture.Index >= 0 &&
            ShownBetween(source, picture.Index % 26, picture.Time - h, picture.Time + h))
            continue;
        if (++wrong <= 5)
            ADD_FAILURE() << "the picture at " << picture.Time << " s shows " << picture.Index
                          << ", due " << IndexAt(source, picture.Time + h) << " (or "
                          << IndexAt(source, picture.Time - h) << ")";
    }
    EXPECT_EQ(wrong, 0) << "of " << output.size() << " pictures";
    EXPECT_NEAR(outputEnd, sourceEnd, interval + 1e-3) << "the output's end against the source's";
}

class KnownShapes : public ::testing::TestWithParam<TRow> {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

TEST_P(KnownShapes, Converts) {
    const TRow& row = GetParam();
    const std::string source = Fixture(row);
    test::TTempDir dir;
    std::string command = std::string(TESSALY_CLI) + " convert --quiet --preset " +
                          std::to_string(row.Preset) + " --output-dir '" + dir.Path().string() +
                          "'";
    for (const char* option : row.Options)
        command += std::string(" --option '") + option + "'";
    const test::TRun run = test::RunShell(command + " '" + source + "' 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const std::string output = OnlyOutput(dir.Path());
    ASSERT_FALSE(output.empty()) << run.Output;

    const test::TVideoReadout video = test::ReadVideo(output);
    EXPECT_EQ(video.DecodeErrors, 0);
    ASSERT_FALSE(video.Pictures.empty());
    const std::vector<test::TPicture>& pictures = video.Pictures;
    const TContainerTimes times = ContainerTimes(output);

    // Orientation.
    const auto turned = std::find_if(pictures.begin(), pictures.end(), [&](const auto& p) {
        return (row.Width && p.Width != row.Width) || (row.Height && p.Height != row.Height) ||
               (row.Corner != AnyCorner && p.MarkerCorner != row.Corner);
    });
    if (turned != pictures.end()) {
        ADD_FAILURE() << "the picture at " << turned->Time << " s is " << turned->Width << "x"
                      << turned->Height << " with its marker in corner " << turned->MarkerCorner;
    }
    if (row.Turn == TTurn::Upright) {
        EXPECT_NEAR(video.Rotation, 0, 0.01);
    }
    if (row.Turn == TTurn::AsSource) {
        EXPECT_NEAR(video.Rotation, test::ReadVideo(source).Rotation, 0.01);
    }
    const double sar = video.Sar.num > 0 && video.Sar.den > 0 ? av_q2d(video.Sar) : 1.0;
    const double aspect = video.Width * sar / video.Height;
    const std::string shape = std::to_string(video.Width) + "x" + std::to_string(video.Height) +
                              " SAR " + std::to_string(video.Sar.num) + ":" +
                              std::to_string(video.Sar.den);
    if (row.ShownPortrait) {
        EXPECT_LT(aspect, 1.0) << shape;
    }

    // Timing.
    if (row.Pictures) {
        EXPECT_EQ(pictures.size(), size_t(row.Pictures));
    }
    if (!std::isnan(row.LastTime)) {
        EXPECT_NEAR(pictures.back().Time, row.LastTime, 0.02);
    }
    if (!std::isnan(row.MinDuration)) {
        EXPECT_GE(times.Duration, row.MinDuration);
    }
    if (!std::isnan(row.StillSeconds)) {
        // A lone picture shows for as long as its stream lasts.
        const double shown = pictures.size() > 1 ? pictures.back().Time + Interval(pictures)
                             : std::isnan(times.VideoDuration) ? times.Duration
                                                               : times.VideoDuration;
        EXPECT_NEAR(shown, row.StillSeconds, 0.1);
    }
    if (!std::isnan(row.ConstantFps)) {
        for (size_t i = 1; i < pictures.size(); ++i)
            ASSERT_NEAR(pictures[i].Time - pictures[i - 1].Time, 1 / row.ConstantFps, 1e-3)
                << "picture " << i;
    }
    if (row.OnScreen) {
        const test::TVideoReadout original = test::ReadVideo(source);
        ASSERT_FALSE(original.Pictures.empty());
        // The last picture lasts as its packet says; else as long as the step before it.
        double last = ContainerTimes(source).LastPacketDuration;
        if (last <= 0 && original.Pictures.size() > 1)
            last = original.Pictures.back().Time - original.Pictures.end()[-2].Time;
        // A file of pictures alone shows its last one to its end, however long it lasts;
        // elsewhere, for as long as a step.
        const double end = !times.Sound && !std::isnan(times.End)
                               ? times.End
                               : pictures.back().Time + Interval(pictures);
        ExpectSourceOnScreen(original.Pictures, original.Pictures.back().Time + last, pictures,
                             end);
    }
    if (row.StartOffset) {
        // Both sides count the sound's encoder priming.
        const double was = test::StreamStartOffset(source);
        const double is = test::StreamStartOffset(output);
        EXPECT_NEAR(is, was, Interval(pictures) + 0.03);
    }

    if (row.Sync) {
        const test::TVideoReadout original = test::ReadVideo(source);
        const double was = test::PictureSoundOffset(source);
        const double is = test::PictureSoundOffset(output);
        ASSERT_FALSE(std::isnan(was))
            << "the source: first picture " << original.Pictures.front().Index << ", sound from "
            << test::ReadAudio(source).SoundOnset;
        EXPECT_NEAR(is, was, Interval(pictures) / 2 + 0.01);
        // A stretch of sound missing from the source is still without sound at the same moment
        // of the pictures (silence, or missing too), and what follows plays on time.
        const test::TAudioReadout sourceSound = test::ReadAudio(source);
        const test::TAudioReadout outputSound = test::ReadAudio(output);
        const double shift = test::SecondPictureTime(video) - test::SecondPictureTime(original);
        std::vector<std::pair<double, double>> quiet = outputSound.SilentSpans;
        quiet.insert(quiet.end(), outputSound.MissingSpans.begin(), outputSound.MissingSpans.end());
        const double frame = Interval(pictures);
        for (const auto& [from, to] : sourceSound.MissingSpans) {
            const bool kept = std::any_of(quiet.begin(), quiet.end(), [&](const auto& span) {
                return std::fabs(span.first - shift - from) <= frame &&
                       std::fabs(span.second - shift - to) <= frame;
            });
            std::ostringstream spans;
            for (const auto& span : quiet)
                spans << " " << span.first << "-" << span.second;
            EXPECT_TRUE(kept) << "the source has no sound from " << from << " to " << to
                              << " s; the output is quiet at" << spans.str() << " (pictures "
                              << shift << " s later)";
        }
    }

    // Size.
    if (row.EvenSize) {
        EXPECT_EQ(video.Width % 2, 0) << shape;
        EXPECT_EQ(video.Height % 2, 0) << shape;
    }
    if (!std::isnan(row.Aspect)) {
        EXPECT_NEAR(aspect / row.Aspect, 1.0, 0.01) << shape;
    }

    // Colour.
    const bool full = video.ColorRange == AVCOL_RANGE_JPEG || video.PixelFormat.starts_with("yuvj");
    if (row.LevelsAsTagged) {
        // The source's edges are at 0 and 255.
        for (const test::TPicture& picture : pictures) {
            if (full) {
                ASSERT_LE(picture.LumaMin, 4) << "full range, at " << picture.Time;
                ASSERT_GE(picture.LumaMax, 251) << "full range, at " << picture.Time;
            } else {
                ASSERT_GE(picture.LumaMin, 12) << "limited range, at " << picture.Time;
                ASSERT_LE(picture.LumaMax, 240) << "limited range, at " << picture.Time;
            }
        }
    }
    if (row.Range != TDynamicRange::Any) {
        const bool hdr = row.Range == TDynamicRange::Hdr10;
        EXPECT_EQ(video.PixelFormat, hdr ? "yuv420p10le" : "yuv420p");
        EXPECT_EQ(video.ColorPrimaries, hdr ? AVCOL_PRI_BT2020 : AVCOL_PRI_BT709);
        EXPECT_EQ(video.ColorTransfer, hdr ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_BT709);
        EXPECT_EQ(video.ColorSpace, hdr ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709);
        EXPECT_FALSE(full);
        EXPECT_EQ(video.HasMasteringDisplay, hdr);
        EXPECT_EQ(video.HasContentLight, hdr);
        // Mapped into the limited range, not clipped at its top.
        for (const test::TPicture& picture : pictures) {
            if (!hdr) {
                ASSERT_LE(picture.LumaMax, 240) << "at " << picture.Time;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, KnownShapes, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<TRow>& test) {
                             return std::string(test.param.Name);
                         });

// Which streams a conversion takes, and what it says when there is nothing to take.
struct TStreamRow {
    const char* Name;
    const char* Kind;
    int Preset;
    const char* Said = nullptr;       // a failure: the line names the file and says this
    const char* SoundCodec = nullptr; // the one sound stream's codec
    double ToneHz = 0;                // the one sound stream's tone
    bool DarkPicture = false;         // the program whose picture is nearly black
};

const TStreamRow StreamRows[] = {
    // Matroska carries these as they are: copied, not re-encoded.
    {.Name = "MulawCopiedIntoMkv", .Kind = "wav-mulaw", .Preset = 27, .SoundCodec = "pcm_mulaw"},
    {.Name = "AdpcmCopiedIntoMkv", .Kind = "wav-adpcm", .Preset = 27, .SoundCodec = "adpcm_ms"},
    // Pictures and sound of one program (the first listed has the dark picture and 880 Hz).
    {.Name = "OneProgramVp9",
     .Kind = "ts-two-programs",
     .Preset = 22,
     .ToneHz = 880,
     .DarkPicture = true},
    {.Name = "OneProgramH264",
     .Kind = "ts-two-programs",
     .Preset = 18,
     .ToneHz = 880,
     .DarkPicture = true},
    {.Name = "SoundPresetOnPictures",
     .Kind = "mp4-h264-video",
     .Preset = 23,
     .Said = "the file has no sound"},
};

class KnownStreams : public ::testing::TestWithParam<TStreamRow> {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

TEST_P(KnownStreams, TakesWhatItShould) {
    const TStreamRow& row = GetParam();
    const bool large = std::string(row.Kind) == "mp4-h264-video";
    const std::string source =
        test::MediaPath(row.Kind, "1s", large ? 320 : 0, large ? 180 : 0, 0, 1.0);
    test::TTempDir dir;
    const test::TRun run = test::RunShell(std::string(TESSALY_CLI) + " convert --quiet --preset " +
                                          std::to_string(row.Preset) + " --output-dir '" +
                                          dir.Path().string() + "' '" + source + "' 2>&1");
    if (row.Said) {
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_NE(run.Output.find(source + ": " + row.Said), std::string::npos) << run.Output;
        EXPECT_TRUE(OnlyOutput(dir.Path()).empty());
        return;
    }
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const std::string output = OnlyOutput(dir.Path());
    ASSERT_FALSE(output.empty()) << run.Output;
    int sounds = 0;
    std::string codec;
    for (const test::TStreamSummary& stream : test::ReadStreams(output))
        if (stream.Type == AVMEDIA_TYPE_AUDIO) {
            ++sounds;
            codec = stream.Codec;
        }
    EXPECT_EQ(sounds, 1);
    if (row.SoundCodec) {
        EXPECT_EQ(codec, row.SoundCodec);
    }
    if (row.ToneHz > 0) {
        EXPECT_NEAR(test::ReadAudio(output).ToneHz, row.ToneHz, row.ToneHz * 0.05);
    }
    if (row.DarkPicture) {
        const test::TVideoReadout video = test::ReadVideo(output);
        ASSERT_FALSE(video.Pictures.empty());
        EXPECT_LT(video.Pictures.front().LumaMax, 60);
    }
}

INSTANTIATE_TEST_SUITE_P(All, KnownStreams, ::testing::ValuesIn(StreamRows),
                         [](const ::testing::TestParamInfo<TStreamRow>& test) {
                             return std::string(test.param.Name);
                         });

TEST(KnownFiles, AnEmptyFileSaysSo) {
    test::TTempDir dir;
    const std::string empty = dir.File("empty.mp4");
    std::ofstream{empty};
    const test::TRun run = test::RunShell(std::string(TESSALY_CLI) +
                                          " convert --quiet --preset 18 '" + empty + "' 2>&1");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "tessaly-cli: " + empty + ": the file is empty\n");
}

} // namespace
} // namespace tessaly
