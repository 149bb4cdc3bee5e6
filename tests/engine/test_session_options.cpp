/*
 * Feeds option names and texts to a session and compares the resulting settings, log lines and
 * exceptions with expected values; no conversion is run. Options passes pairs to SetOption in
 * order, S reads the settings back, and the log handler collects each line with its level in
 * front. A table covers refusals of three exception families, while other tests cover accepted
 * values, setters that ignore bad input, codec look-up and reset. The fixture resets the session
 * before each test.
 */
#include "engine/FFmpeg.h"
#include "engine/LogRouting.h"
#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"
#include "support/TestMedia.h"

#include <functional>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Builds "1,2,...,count", so Values(3) is "1,2,3". The coefficient at index i is i + 1: none is
// zero, and each place has its own value, so a shifted or skipped entry shows.
std::string Values(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "," : "") + std::to_string(i);
    return text;
}

class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    void SetUp() override {
        Ffmpeg.ResetSession();
        Ffmpeg.LogHandler = [this](int level, const std::string& text) {
            Logged.push_back(std::to_string(level) + ":" + text);
        };
    }

    // The order matters, as later options can work on the result of earlier ones: a crop needs the
    // size from "s". An exception leaves the loop, and the remaining options are not applied.
    void Options(const std::vector<std::pair<std::string, std::string>>& options) {
        for (const auto& [name, value] : options)
            Ffmpeg.SetOption(name, value);
    }

    const TSessionSettings& S() const { return Ffmpeg.Settings(); }

    TCustomFFmpeg Ffmpeg;
    std::vector<std::string> Logged;
};

enum TErrorKind { ekEngine, ekAssertion, ekConversion };

// Before holds the options that must succeed first, such as the frame size for a crop. Kind has a
// default, so rows for the engine's own exception leave it out.
struct TFailure {
    std::vector<std::pair<std::string, std::string>> Before;
    std::string Name, Value;
    std::string Message;
    TErrorKind Kind = ekEngine;
};

TEST_F(Session, OptionFailuresGiveTheirMessages) {
    const std::string vertical = "Vertical crop dimensions are outside the range of the original "
                                 "image.\nRemember to crop first and scale second.";
    const std::string horizontal = "Horizontal crop dimensions are outside the range of the "
                                   "original image.\nRemember to crop first and scale second.";
    const std::vector<std::pair<std::string, std::string>> vga = {{"s", "640x480"}};
    // The crop range rows fail because nothing would be left: 480 off a height of 480, or 240 and
    // then another 240 off the remaining 240. The lone cropright row fails because no size is set
    // and the width is still 0. Matrix errors count from 0, so 63 values end at coefficient 62.
    // Conversion rows cover stray letters, a decimal comma and 99999999999, which exceeds 32 bits.
    const TFailure failures[] = {
        {{}, "f", "nosuchformat", "Unknown input or output format: nosuchformat"},
        {{}, "threads", "2", "TODO: option - threads"},
        {{}, "r", "fast", "Incorrect frame rate"},
        {{}, "s", "huge", "Incorrect frame size"},
        {{}, "s", "641x480", "Frame size must be a multiple of 2"},
        {{}, "aspect", "16:0", "Incorrect aspect ratio specification."},
        {{}, "aspect", "0", "Incorrect aspect ratio specification."},
        {{}, "aspect", "1.85:1", "Incorrect aspect ratio specification."},
        {vga, "croptop", "7", "Top crop size must be a multiple of 2"},
        {vga, "cropbottom", "3", "Bottom crop size must be a multiple of 2"},
        {vga, "cropleft", "1", "Left crop size must be a multiple of 2"},
        {vga, "cropright", "9", "Right crop size must be a multiple of 2"},
        {vga, "croptop", "480", vertical},
        {{{"s", "640x480"}, {"croptop", "240"}}, "cropbottom", "240", vertical},
        {vga, "cropleft", "640", horizontal},
        {{}, "cropright", "2", horizontal},
        {{}, "padtop", "1", "Top pad size must be a multiple of 2"},
        {{}, "padbottom", "3", "Bottom pad size must be a multiple of 2"},
        {{}, "padleft", "5", "Left pad size must be a multiple of 2"},
        {{}, "padright", "7", "Right pad size must be a multiple of 2"},
        {{}, "qscale", "0", "qscale must be > 0.0 and <= 255"},
        {{}, "qscale", "255.5", "qscale must be > 0.0 and <= 255"},
        {{}, "pass", "3", "pass number can be only 1 or 2"},
        {{},
         "intra_matrix",
         Values(63),
         "Syntax error in matrix \"" + Values(63) + "\" at coeff 62"},
        {{}, "inter_matrix", "8 16", "Syntax error in matrix \"8 16\" at coeff 0"},
        {{}, "t", "soon", "Invalid duration specification for t: soon"},
        {{}, "ss", "-", "Invalid duration specification for ss: -"},
        {{}, "itsoffset", "x", "Invalid duration specification for itsoffset: x"},
        {{}, "timestamp", "someday", "Invalid date specification for timestamp: someday"},
        {{}, "itsscale", "20:0.5", "stream index over MAX_STREAMS(20)"},
        {{}, "itsscale", "-1:0.5", "stream index over MAX_STREAMS(20)"},
        {{},
         "vhook",
         "/no/such/plugin.so 1 2",
         "Failed to add video hook function: /no/such/plugin.so 1 2"},
        {{}, "vbsf", "no_such_bsf", "Unknown bitstream filter no_such_bsf"},
        {{}, "absf", "no_such_bsf=x", "Unknown bitstream filter no_such_bsf=x"},
        {{}, "newvideo", "", "At least one output file must be specified"},
        {{}, "newaudio", "1", "At least one output file must be specified"},
        {{}, "newsubtitle", "", "At least one output file must be specified"},
        {{}, "vtag", "DIV", "video tag parameter must be 4 chars", ekAssertion},
        {{}, "atag", "mp4a ", "audio tag parameter must be 4 chars", ekAssertion},
        {{}, "vdt", "x1", "'x1' is not a valid integer value", ekConversion},
        {{}, "croptop", "", "'' is not a valid integer value", ekConversion},
        {{}, "vframes", "99999999999", "'99999999999' is not a valid integer value", ekConversion},
        {{}, "fs", "12k", "'12k' is not a valid integer value", ekConversion},
        {{}, "qscale", "1,5", "'1,5' is not a valid floating point value", ekConversion},
        {{}, "muxdelay", "", "'' is not a valid floating point value", ekConversion},
    };
    for (const TFailure& failure : failures) {
        SCOPED_TRACE(failure.Name + "=" + failure.Value);
        // A refused option can leave traces, as "641x480" leaves a width of 641, so every row
        // starts from a reset session.
        Ffmpeg.ResetSession();
        Options(failure.Before);
        std::string message = "(nothing raised)";
        TErrorKind kind = ekEngine;
        // The order of the handlers counts: std::invalid_argument derives from std::logic_error,
        // so it has to be caught first, or conversion errors would be reported as assertions.
        try {
            Ffmpeg.SetOption(failure.Name, failure.Value);
        } catch (const FFMpegException& e) {
            message = e.what();
        } catch (const std::invalid_argument& e) {
            message = e.what();
            kind = ekConversion;
        } catch (const std::logic_error& e) {
            message = e.what();
            kind = ekAssertion;
        }
        EXPECT_EQ(message, failure.Message);
        EXPECT_EQ(kind, failure.Kind);
    }
}

TEST_F(Session, SettersRefuseUnknownFormats) {
    // The inner handler checks the message and throws again; without the rethrow EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        try { Ffmpeg.Config().SetInputFormat("nosuch"); } catch (const FFMpegException& e) {
            EXPECT_STREQ(e.what(), "Unknown input format: nosuch");
            throw;
        },
        FFMpegException);
    EXPECT_THROW(
        try { Ffmpeg.Config().SetOutputFormat("nosuch"); } catch (const FFMpegException& e) {
            EXPECT_STREQ(e.what(), "Unknown output format: nosuch");
            throw;
        },
        FFMpegException);
    Ffmpeg.Config().SetInputFormat("");
    Ffmpeg.Config().SetOutputFormat("avi");
    EXPECT_EQ(S().NextFile.InputFormat, nullptr);
    EXPECT_STREQ(S().NextFile.OutputFormat->name, "avi");
}

TEST_F(Session, PictureGeometry) {
    Options({{"s", "640x480"},
             {"croptop", "8"},
             {"croptop", "8"},
             {"croptop", "-2"},
             {"cropleft", "16"},
             {"padtop", "4"},
             {"padleft", "-4"}});
    // Each accepted crop takes rows from the current height, while CropTop keeps the last value
    // alone: 480 - 8 - 8 = 464 with CropTop 8. The -2 changes neither. The left crop gives 640 -
    // 16 = 624, padding does not alter the frame size, and a negative pad leaves 0.
    EXPECT_EQ(S().Picture.CropTop, 8);
    EXPECT_EQ(S().Picture.FrameHeight, 464);
    EXPECT_EQ(S().Picture.CropLeft, 16);
    EXPECT_EQ(S().Picture.FrameWidth, 624);
    EXPECT_EQ(S().Picture.PadTop, 4);
    EXPECT_EQ(S().Picture.PadLeft, 0);

    EXPECT_THROW(Ffmpeg.SetOption("s", "641x480"), FFMpegException);
    EXPECT_EQ(S().Picture.FrameWidth, 641) << "the parsed width stays";
    Options({{"s", "vga"}, {"r", "ntsc"}});
    EXPECT_EQ(S().Picture.FrameWidth, 640);
    EXPECT_EQ(S().Picture.FrameRate.Num, 30000);
    EXPECT_EQ(S().Picture.FrameRate.Den, 1001);

    const std::pair<const char*, float> aspects[] = {
        {"4:3", 1.3333334f}, {"16:9", 16.0f / 9}, {"1.7778", 1.7778f}, {"-2", -2.0f}};
    for (auto [text, ratio] : aspects) {
        Ffmpeg.SetOption("aspect", text);
        EXPECT_EQ(S().Picture.FrameAspectRatio, ratio) << text;
    }
    Ffmpeg.SetOption("aspect", "");
    EXPECT_EQ(S().Picture.FrameAspectRatio, -2.0f);

    struct TColour {
        int Rgb, Y, U, V;
    };
    // The number carries red in its low byte: 255 is red, 0xff0000 is blue. The results use the
    // full range: 0.299 * 255 = 76.2 gives Y 76 for red, 0.114 * 255 = 29.1 gives 29 for blue, and
    // white reaches 255 instead of 235.
    for (TColour c : {TColour{255, 76, 85, 255}, TColour{0xffffff, 255, 128, 128},
                      TColour{0, 0, 128, 128}, TColour{0xff0000, 29, 255, 107}}) {
        Ffmpeg.SetOption("padcolor", std::to_string(c.Rgb));
        EXPECT_EQ(S().Picture.PadColor.Y, c.Y) << c.Rgb;
        EXPECT_EQ(S().Picture.PadColor.U, c.U) << c.Rgb;
        EXPECT_EQ(S().Picture.PadColor.V, c.V) << c.Rgb;
    }
}

TEST_F(Session, CodingValues) {
    Options({{"qscale", "255"},
             {"pass", "2"},
             {"vtag", "DIVX"},
             {"atag", "mp4a"},
             {"vcodec", "copy"},
             {"vcodec", "mpeg4"},
             {"acodec", "mp2"},
             {"scodec", ""},
             {"intra_matrix", Values(64)},
             {"inter_matrix", Values(65)},
             {"dc", "10"},
             {"rc_override", "0,100,2"},
             {"passlogfile", "/tmp/log"},
             {"vglobal", "3"}});
    EXPECT_EQ(S().Coding.VideoQScale, 255.0f);
    EXPECT_EQ(S().Coding.PassNumber, 2);
    // The first letter lands in the low byte: 'D' 44, 'I' 49, 'V' 56 and 'X' 58 in hexadecimal
    // make 0x58564944.
    EXPECT_EQ(S().Coding.VideoCodecTag, 0x58564944u);
    EXPECT_EQ(S().Sound.AudioCodecTag, uint32_t('m' | 'p' << 8 | '4' << 16 | 'a' << 24));
    EXPECT_EQ(S().NextVideo.StreamCopy, 1) << "a later codec name keeps the copy flag";
    EXPECT_EQ(S().NextVideo.CodecName, "mpeg4");
    EXPECT_EQ(S().NextAudio.CodecName, "mp2");
    EXPECT_FALSE(S().NextSubtitle.CodecName.has_value());
    ASSERT_TRUE(S().Coding.IntraMatrix && S().Coding.InterMatrix);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ((*S().Coding.IntraMatrix)[i], i + 1);
        EXPECT_EQ((*S().Coding.InterMatrix)[i], i + 1) << "the 65th value is ignored";
    }
    EXPECT_EQ(S().Coding.IntraDcPrecision, 10);
    EXPECT_EQ(S().Coding.RcOverride, "0,100,2");
    EXPECT_EQ(S().Coding.VideoGlobalHeader, 3);
    // A refused text leaves the matrix as it was: a half-read one, padded with zeros, made
    // the encoder divide by zero. Zero coefficients are refused for the same reason.
    const std::pair<std::string, std::string> refused[] = {
        {"1 2,x,3", "Syntax error in matrix \"1 2,x,3\" at coeff 1"},
        {"0," + Values(63), "Syntax error in matrix \"0," + Values(63) + "\" at coeff 0"},
    };
    // Commas part the values: "1 2" still passes as the first one, so the x at index 1 is named.
    // The other row has 64 values, so its leading zero alone gets it refused. The intra matrix set
    // at the start of the test must still be there after both.
    for (const auto& [text, message] : refused) {
        try {
            Ffmpeg.SetOption("intra_matrix", text);
            ADD_FAILURE() << text;
        } catch (const FFMpegException& e) {
            EXPECT_EQ(e.what(), message);
        }
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ((*S().Coding.IntraMatrix)[i], i + 1);
    }
}

TEST_F(Session, TimesMapsAndScales) {
    Ffmpeg.SetOption("t", "0");
    // A duration of 0 means no limit: INT64_MAX for the recording time and -1 for the total.
    EXPECT_EQ(S().Timing.RecordingTime, INT64_MAX);
    EXPECT_EQ(S().Timing.TotalOutputDuration, -1);
    Ffmpeg.SetOption("t", "3:00:00");
    // Three hours are 10800 s, held as microseconds in RecordingTime and as milliseconds in
    // TotalOutputDuration; the first no longer fits 32 bits.
    EXPECT_EQ(S().Timing.RecordingTime, 10800000000);
    EXPECT_EQ(S().Timing.TotalOutputDuration, 10800000);
    Options({{"ss", "1.5"},
             {"itsoffset", "-2"},
             {"timestamp", "1970-01-01T00:01:40Z"},
             {"fs", "5000000000"},
             {"itsscale", "1:0.5"}});
    // Times become microseconds, so 1.5 s is 1500000, but the timestamp is kept in seconds: one
    // minute and 40 seconds after the epoch is 100. The file size limit must hold more than 32
    // bits. The scale "1:0.5" lands at stream 1 of row 0.
    EXPECT_EQ(S().Timing.StartTime, 1500000);
    EXPECT_EQ(S().Timing.InputTsOffset, -2000000);
    EXPECT_EQ(S().Timing.RecTimestamp, 100);
    EXPECT_EQ(S().Timing.LimitFileSize, 5000000000);
    EXPECT_EQ(S().Timing.InputTsScales[0][1], 0.5);

    Options({{"map", "0.1"}, {"map", "0:1:1:0"}, {"map", "0x1:010"}, {"map_meta_data", "1:0"}});
    ASSERT_EQ(S().Muxing.StreamMaps.size(), 3u);
    auto same = [](TStreamMapEntry e, std::array<int, 4> v) {
        return e.FileIndex == v[0] && e.StreamIndex == v[1] && e.SyncFileIndex == v[2] &&
               e.SyncStreamIndex == v[3];
    };
    // Without a sync pair the map's own file and stream are repeated, so "0.1" becomes 0, 1, 0, 1.
    // A dot and a colon both work as separators.
    EXPECT_TRUE(same(S().Muxing.StreamMaps[0], {0, 1, 0, 1}));
    EXPECT_TRUE(same(S().Muxing.StreamMaps[1], {0, 1, 1, 0}));
    EXPECT_TRUE(same(S().Muxing.StreamMaps[2], {1, 8, 1, 8})) << "base 0: hexadecimal and octal";
    ASSERT_EQ(S().Muxing.MetaDataMaps.size(), 1u);
    EXPECT_EQ(S().Muxing.MetaDataMaps[0].OutFile, 1);
    EXPECT_EQ(S().Muxing.MetaDataMaps[0].InFile, 0);

    // Starts at 3 because three maps are in place already, so the loop fills the list exactly to
    // MaxStreamMaps and the next one is refused.
    for (int i = 3; i < MaxStreamMaps; ++i)
        Ffmpeg.SetOption("map", "0:0");
    EXPECT_THROW(Ffmpeg.SetOption("map", "0:0"), FFMpegException) << "capacity is 400";
}

TEST_F(Session, GenericOptionsReachTheLibrariesTables) {
    size_t before = S().OptionNames.size();
    Ffmpeg.SetOption("foo", "1");
    // An unknown name raises nothing and is not recorded. A blank value fares alike:
    // SetGenericOption answers false, and the list checked below holds no extra entry for it.
    EXPECT_EQ(S().OptionNames.size(), before);
    EXPECT_FALSE(Ffmpeg.SetGenericOption("maxrate", " "));
    Options({{"maxrate", "1150000"}, {"ab", "128000"}});
    EXPECT_TRUE(Logged.empty()) << "no warning for a proper audio bit rate";
    Ffmpeg.SetOption("b", "500");
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0], "1:WARNING: The bitrate parameter is set too low. It takes bits/s as "
                         "argument, not kbits/s");
    EXPECT_EQ(S().OptionNames, (std::vector<std::string>{"maxrate", "ab", "b"}))
        << "the names as the library spells them";
    // There is one option context per media type, and the values are read back from there. "ab"
    // ends up as bit_rate of the audio context and stays 128000 when "b" changes the video one.
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 1150000);
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 500);
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 128000)
        << "\"b\" is the video bit rate only, whatever the libraries mark it for";
    Ffmpeg.SetOption("vb", "900000");
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 900000);
    Ffmpeg.SetOption("probesize", "65536");
    EXPECT_EQ(Ffmpeg.FormatOptionContext()->probesize, 65536);
    EXPECT_EQ(S().OptionNames.back(), "probesize");

    // Only options whose flags contain all of the caller's reach the target.
    TCodecContextPtr encoder(av::avcodec_alloc_context3(nullptr));
    // maxrate is an encoding option, so a mask with the encoding flag lets it through; the decoder
    // below, asked with the decoding flag, keeps 0.
    Ffmpeg.ApplyGenericOptions(encoder.get(), Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO),
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(encoder->rc_max_rate, 1150000);
    EXPECT_EQ(encoder->bit_rate, 900000);
    TCodecContextPtr decoder(av::avcodec_alloc_context3(nullptr));
    Ffmpeg.ApplyGenericOptions(decoder.get(), Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO),
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    EXPECT_EQ(decoder->rc_max_rate, 0);

    Ffmpeg.SetOption("debug", "pict");
    // The debug option raises the verbosity to 2 as a side effect, and the routing threshold
    // follows. Setting "v" to 1 lowers the threshold again, and the library's own level is then
    // AV_LOG_INFO.
    EXPECT_EQ(S().Diagnostics.Verbose, 2);
    EXPECT_EQ(RoutingThreshold(), 2);
    Ffmpeg.SetOption("v", "1");
    EXPECT_EQ(RoutingThreshold(), 1);
    EXPECT_EQ(av::av_log_get_level(), AV_LOG_INFO);
}

TEST_F(Session, FormatsListsAndLogs) {
    Ffmpeg.SetOption("f", "pgmyuv");
    EXPECT_EQ(S().Picture.PgmYuvInput, 1);
    EXPECT_STREQ(S().NextFile.InputFormat->name, "image2");
    EXPECT_STREQ(S().NextFile.OutputFormat->name, "image2");
    EXPECT_EQ(Logged.back(), "1:pgmyuv format is deprecated, use image2");
    Ffmpeg.SetOption("f", "mp3");
    EXPECT_STREQ(S().NextFile.InputFormat->name, "mp3");
    Ffmpeg.SetOption("f", "ipod");
    // Input and output formats are looked up apart, and one match is enough; a name that matches
    // neither raises, as the failure table shows. The mp3 input format chosen just before must not
    // linger.
    EXPECT_EQ(S().NextFile.InputFormat, nullptr) << "a muxer only";
    EXPECT_STREQ(S().NextFile.OutputFormat->name, "ipod");

    for (const char* name : {"y", "benchmark", "vpre"}) {
        Ffmpeg.SetOption(name, "x");
        EXPECT_EQ(Logged.back(), std::string("1:Do nothing: option - ") + name);
    }
    Logged.clear();
    Ffmpeg.SetOption("pix_fmt", "list");
    ASSERT_GT(Logged.size(), 40u);
    // yuv420p has 3 components and 12 bits per pixel: 8 for luma and 2 * 8 / 4 for chroma. The
    // column spacing is part of the comparison.
    EXPECT_NE(std::find(Logged.begin(), Logged.end(), "1:yuv420p                      3      12"),
              Logged.end());
    EXPECT_EQ(S().Picture.FramePixFmt, -1);
    Logged.clear();
    Ffmpeg.SetOption("sample_fmt", "list");
    // One heading line and one line per format; index 1 is therefore the first format, u8.
    EXPECT_EQ(Logged.size(), size_t(AV_SAMPLE_FMT_NB + 1));
    EXPECT_EQ(Logged[1].substr(0, 4), "1:u8");
    Options({{"pix_fmt", "yuv422p"}, {"sample_fmt", "s16"}});
    EXPECT_EQ(S().Picture.FramePixFmt, AV_PIX_FMT_YUV422P);
    EXPECT_EQ(S().Sound.AudioSampleFmt, AV_SAMPLE_FMT_S16);
    // Unlike "f", an unknown pixel format raises nothing and sets AV_PIX_FMT_NONE, replacing the
    // yuv422p chosen before.
    Ffmpeg.SetOption("pix_fmt", "nosuch");
    EXPECT_EQ(S().Picture.FramePixFmt, AV_PIX_FMT_NONE);
}

TEST_F(Session, GuardedSetters) {
    // These setters drop values they cannot use without raising, so the defaults must survive. The
    // options "ar" and "ac" are guarded in the same way, in contrast to "vol", "programid" and
    // "muxdelay" further down.
    Ffmpeg.Config().SetStartTime(-5);
    Ffmpeg.Config().SetProgramId(-1);
    Ffmpeg.Config().SetRecordingTimeMs(0);
    Ffmpeg.Config().SetAudioVolume(-1);
    Ffmpeg.Config().SetAudioSampleRate(0);
    Ffmpeg.Config().SetAudioChannels(-2);
    Ffmpeg.Config().SetMuxMaxDelay(0);
    Ffmpeg.Config().SetMuxPreload(-1);
    Ffmpeg.Config().SetYear(0);
    Ffmpeg.Config().SetTrack(-3);
    Options({{"ar", "0"}, {"ac", "-1"}});
    TSessionSettings defaults;
    EXPECT_EQ(S().Timing.StartTime, defaults.Timing.StartTime);
    EXPECT_EQ(S().Muxing.ProgramId, defaults.Muxing.ProgramId);
    EXPECT_EQ(S().Timing.RecordingTime, defaults.Timing.RecordingTime);
    EXPECT_EQ(S().Sound.AudioVolume, 256);
    EXPECT_EQ(S().Sound.AudioSampleRate, 44100);
    EXPECT_EQ(S().Sound.AudioChannels, 2);
    EXPECT_EQ(S().Muxing.MuxMaxDelay, 0.7f);
    EXPECT_EQ(S().Muxing.MuxPreload, 0.5f);
    EXPECT_EQ(S().Tags.Year, 0);

    // The option path takes what the setters refuse.
    Options({{"vol", "-1"}, {"programid", "-1"}, {"muxdelay", "-1"}});
    EXPECT_EQ(S().Sound.AudioVolume, -1);
    EXPECT_EQ(S().Muxing.ProgramId, -1);
    EXPECT_EQ(S().Muxing.MuxMaxDelay, -1.0f);

    Ffmpeg.Config().SetHookRanges({{0, 900}, {100, 200}, {50, 500}});
    ASSERT_EQ(S().Hooks.HookRanges.size(), 3u);
    // The ranges are sorted by their end, not their start: {100, 200}, {50, 500}, {0, 900}. Sorted
    // by start, 900 would come first. HookRangeIndex points at the first range afterwards.
    EXPECT_EQ(S().Hooks.HookRanges[0].second, 200);
    EXPECT_EQ(S().Hooks.HookRanges[2].second, 900);
    EXPECT_EQ(S().Hooks.HookRangeIndex, 0);
}

TEST_F(Session, FindCodec) {
    AVCodecID id = AV_CODEC_ID_MPEG4;
    EXPECT_TRUE(Ffmpeg.FindCodec("", AVMEDIA_TYPE_VIDEO, id, true));
    EXPECT_EQ(id, AV_CODEC_ID_NONE);
    // The name of an encoder gives the id of the format it writes, here MP3. The last argument
    // picks encoders (true) or decoders (false), as the error texts below show.
    EXPECT_TRUE(Ffmpeg.FindCodec("libmp3lame", AVMEDIA_TYPE_AUDIO, id, true));
    EXPECT_EQ(id, AV_CODEC_ID_MP3);
    EXPECT_FALSE(Ffmpeg.FindCodec("libfaac", AVMEDIA_TYPE_AUDIO, id, true));
    EXPECT_EQ(Ffmpeg.LastErrorText(), "Unknown encoder 'libfaac'");
    // mp3 exists as a decoder but is for sound, so a video look-up fails on the type, not on the
    // name.
    EXPECT_FALSE(Ffmpeg.FindCodec("mp3", AVMEDIA_TYPE_VIDEO, id, false));
    EXPECT_EQ(Ffmpeg.LastErrorText(), "Invalid decoder type 'mp3'");
    EXPECT_EQ(id, AV_CODEC_ID_MP3) << "a failed lookup leaves the id alone";
}

TEST_F(Session, ResetReleasesEverythingAndRestoresTheDefaults) {
    // Changes something in many settings groups, so that a field the reset forgets shows up below.
    // Repeated "vbsf" and "vhook" options add to their lists instead of replacing the earlier
    // entry.
    Options({{"s", "320x240"},
             {"vbsf", "h264_mp4toannexb"},
             {"absf", "aac_adtstoasc"},
             {"vbsf", "noise=amount=2"},
             {"sbsf", "null"},
             {"intra_matrix", Values(64)},
             {"map", "0:1"},
             {"map_meta_data", "0:0"},
             {"maxrate", "1000000"},
             {"itsscale", "3:2.0"},
             {"vstats", ""},
             {"t", "10"},
             {"title", "x"},
             {"vhook", std::string(DRAWBOX_HOOK) + " 0 0 16 16 ff0000"},
             {"vhook", std::string(DRAWBOX_HOOK) + "|2|2|4|4|00ff00"},
             {"vcodec", "copy"}});
    EXPECT_EQ(Ffmpeg.Config().PendingBsfChain(AVMEDIA_TYPE_VIDEO).size(), 2u);
    EXPECT_EQ(Ffmpeg.Config().PendingBsfChain(AVMEDIA_TYPE_AUDIO).size(), 1u);
    EXPECT_EQ(Ffmpeg.Config().PendingBsfChain(AVMEDIA_TYPE_SUBTITLE).size(), 1u);
    EXPECT_EQ(S().Hooks.VideoHooksActive, 1);
    ASSERT_NE(Ffmpeg.FrameHooks(), nullptr);
    EXPECT_NE(Ffmpeg.FrameHooks()->Next, nullptr);
    ASSERT_TRUE(S().Diagnostics.VStatsFileName.has_value());
    EXPECT_NE(S().Diagnostics.VStatsFileName->find("vstats_"), std::string::npos);

    AVCodecContext* oldVideo = Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO);
    Ffmpeg.ResetSession();
    const TSessionSettings defaults;
    EXPECT_EQ(S().Picture.FrameWidth, 0);
    EXPECT_EQ(S().Timing.RecordingTime, defaults.Timing.RecordingTime);
    EXPECT_EQ(S().Timing.TotalOutputDuration, -1);
    EXPECT_TRUE(S().Muxing.StreamMaps.empty());
    EXPECT_TRUE(S().Muxing.MetaDataMaps.empty());
    EXPECT_TRUE(S().OptionNames.empty());
    EXPECT_FALSE(S().Coding.IntraMatrix.has_value());
    EXPECT_FALSE(S().Diagnostics.VStatsFileName.has_value());
    EXPECT_EQ(S().NextVideo.StreamCopy, 0);
    EXPECT_EQ(S().Hooks.VideoHooksActive, 0);
    EXPECT_EQ(S().Tags.Title, "");
    EXPECT_EQ(S().Timing.InputTsScales[0][3], 0.0);
    EXPECT_EQ(Ffmpeg.FrameHooks(), nullptr);
    EXPECT_TRUE(Ffmpeg.Config().PendingBsfChain(AVMEDIA_TYPE_VIDEO).empty());
    EXPECT_EQ(Ffmpeg.InputFileCount(), 0);
    EXPECT_EQ(Ffmpeg.OutputFileCount(), 0);
    // The option contexts must be present after the reset, attachments included. A maxrate back at
    // 0 shows that the value set above did not survive.
    ASSERT_NE(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_ATTACHMENT), nullptr);
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_AUDIO)->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 0);
    EXPECT_NE(Ffmpeg.ScalerOptionContext(), nullptr);
    (void)oldVideo;
}

} // namespace
} // namespace tessaly
