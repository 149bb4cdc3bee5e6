/*
 * Exercises one TCustomFFmpeg session through its whole file-opening stage: options set as text
 * become pending settings, OpenInputFile and OpenOutputFile consume them, and the tests read back
 * the settings, codec contexts and error texts that result. The tests share a fixture holding the
 * session, its captured log lines and a scratch folder; table-driven tests call ResetSession
 * between cases so that nothing pending leaks from one to the next. Order matters in most of them,
 * since an option acts on the file opened after it and a target preset reads what was set or
 * opened before it. A failed open is reported by a false result plus LastErrorText, while a bad
 * option value throws. Media files are copied into the scratch folder where a test has to watch,
 * overwrite or damage them.
 */
#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "support/OpenCount.h"
#include "support/Privileges.h"
#include "support/TestMedia.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class SessionFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, whereas SetUp runs again for each test.
    static void SetUpTestSuite() { test::BindLibraries(); }

    void SetUp() override {
        Ffmpeg.ResetSession();
        // The handler survives ResetSession: TargetPresets resets the session in mid-test and
        // still expects new messages here. Logged is not emptied by a reset, so such a test has to
        // clear it itself.
        Ffmpeg.LogHandler = [this](int, const std::string& text) { Logged.push_back(text); };
    }

    // The list is a vector of pairs and not a map because order and repeats count: a later value
    // for the same name replaces the earlier one, and "target" depends on the options applied
    // before it.
    void Options(const std::vector<std::pair<std::string, std::string>>& options) {
        for (const auto& [name, value] : options)
            Ffmpeg.SetOption(name, value);
    }

    // A fatal assertion inside a helper returns from the helper only, so the calling test still
    // runs its next line after a failed open.
    void Open(const std::string& file) {
        ASSERT_TRUE(Ffmpeg.OpenInputFile(file)) << Ffmpeg.LastErrorText();
    }

    // Compares whole messages, not parts of them, so the expected text has to match to the last
    // full stop.
    bool Logs(const std::string& text) const {
        return std::find(Logged.begin(), Logged.end(), text) != Logged.end();
    }

    // Returns a reference to the session's settings, so each check sees the state at the moment of
    // the call.
    const TSessionSettings& S() const { return Ffmpeg.Settings(); }
    AVCodecContext* VideoDefaults() const { return Ffmpeg.CodecOptionContext(AVMEDIA_TYPE_VIDEO); }

    TCustomFFmpeg Ffmpeg;
    std::vector<std::string> Logged;
    // The folder lasts for the whole test, across ResetSession, so files written for one case are
    // still there for the next.
    test::TTempDir Dir;
};

// Each case breaks the open at a different point: a missing file, a decoder name that does not
// exist, a decoder of the wrong media type, and a forced format that does not fit the file.
TEST_F(SessionFiles, InputFailuresAndPendingSettings) {
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Options;
        std::string File, Message;
    };
    const std::string missing = Dir.File("missing.avi");
    const std::string avi = test::MediaPath("avi-mpeg4-mp3");
    const TCase cases[] = {
        {{}, missing, missing + ": no such file or directory"},
        {{{"vcodec", "nosuch"}}, avi, "Unknown decoder 'nosuch'"},
        {{{"acodec", "mpeg4"}}, avi, "Invalid decoder type 'mpeg4'"},
        {{{"scodec", "mp3"}}, avi, "Invalid decoder type 'mp3'"},
        {{{"f", "wav"}}, avi, avi + ": Error while parsing header"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        Ffmpeg.ResetSession();
        Options(c.Options);
        // Gives the pending settings values other than their defaults; otherwise the checks below
        // that they are gone would pass even if nothing had been cleared.
        Options({{"vc", "3"}, {"re", ""}, {"vcodec", "mpeg4"}, {"ss", "1"}});
        // The line above has just replaced the case's own "vcodec" with a valid one, so it is set
        // again; without this the "nosuch" case would not fail on its decoder.
        if (c.Options.size() && c.Options[0].first == "vcodec")
            Ffmpeg.SetOption("vcodec", c.Options[0].second);
        EXPECT_FALSE(Ffmpeg.OpenInputFile(c.File));
        EXPECT_EQ(Ffmpeg.LastErrorText(), c.Message);
        EXPECT_EQ(Ffmpeg.InputFileCount(), 0);
        // The pending input settings are gone after a failure as after a success.
        EXPECT_EQ(S().NextFile.InputFormat, nullptr);
        // Zero is the cleared state; "vc" had set this to 3.
        EXPECT_EQ(S().NextFile.VideoChannel, 0);
        EXPECT_EQ(S().NextFile.RateEmu, 0);
        EXPECT_FALSE(S().NextVideo.CodecName.has_value());
        EXPECT_FALSE(S().NextAudio.CodecName.has_value());
    }
}

// A source a probe opened and read is taken as it is when opening it again would give the same
// (no file opened), and opened again when the session's input settings differ (they are
// honoured).
TEST_F(SessionFiles, AProbedSourceIsTakenWhenItWouldOpenAlike) {
    const std::string wav = Dir.File("sound.wav");
    // The copy lies in the scratch folder because the opens are counted per folder, and it has a
    // name of its own to look up in the count.
    fs::copy_file(test::MediaPath("wav-s16-mono"), wav);
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Options;
        bool Taken;
        const char* Demuxer;
    } const cases[] = {
        {{}, true, "wav"},
        {{{"f", "wav"}}, true, "wav"},
        {{{"probesize", "5000000"}}, true, "wav"}, // the value it was opened with
        {{{"probesize", "4096"}}, false, "wav"},
        {{{"f", "s16le"}}, false, "s16le"},
        {{{"acodec", "pcm_s16le"}}, false, "wav"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Demuxer + std::string(c.Taken ? " taken" : " opened again"));
        Ffmpeg.ResetSession();
        Options(c.Options);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(wav, "")) << probe.LastErrorText();
        // Ownership moves out of the probe: its context is null afterwards, and a second TakeInput
        // yields an empty result instead of a second owner of the same context.
        TOpenedInput opened = probe.TakeInput();
        EXPECT_EQ(probe.FormatContext(), nullptr);
        EXPECT_FALSE(probe.TakeInput());
        // Counting covers the lambda alone, so the probe's own opening of the file above is not
        // included.
        const test::TOpens opens = test::OpensIn(Dir.Path().string(), [&] {
            ASSERT_TRUE(Ffmpeg.OpenInputFile(wav, std::move(opened))) << Ffmpeg.LastErrorText();
        });
        // Not one open of the file means the probed context was reused; one or more means the
        // session read the file again with its own settings.
        EXPECT_EQ(opens.Of("sound.wav") == 0, c.Taken);
        EXPECT_STREQ(Ffmpeg.InputFile(0)->iformat->name, c.Demuxer);
        for (const auto& [name, value] : c.Options)
            if (name == "probesize") {
                // Reads the value from the context in use, so the check holds for both outcomes:
                // 5000000 on the context that was taken, 4096 on the one opened again.
                int64_t probesize = 0;
                av::av_opt_get_int(Ffmpeg.InputFile(0), "probesize", 0, &probesize);
                EXPECT_EQ(std::to_string(probesize), value);
            }
    }
}

// A playlist handed over keeps its guard: the segments read for its streams are never an
// output, and a segment opened later (the probe long gone) asks the session, which refuses one
// being written.
TEST_F(SessionFiles, AHandedOverSourceKeepsItsGuard) {
    // Both segments are copies of one clip, so each contributes the same media and leaving one out
    // visibly lowers the packet count.
    for (const char* segment : {"seg1.ts", "seg2.ts"})
        fs::copy_file(test::MediaPath("ts-mpeg2-interlaced"), Dir.File(segment));
    const std::string list = Dir.File("list.m3u8");
    // The stream is a temporary, so the playlist is flushed and closed at the end of this
    // statement, before the probe reads it. The end tag marks the list as complete, which lets the
    // reading loop below come to an end.
    std::ofstream(list) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                           "#EXTINF:2,\nseg1.ts\n#EXTINF:2,\nseg2.ts\n#EXT-X-ENDLIST\n";
    // Reads to the end of the input and counts packets. Each packet is unreferenced before the
    // next read, because av_read_frame hands over a new reference every time.
    auto packets = [](AVFormatContext* context) {
        TPacketPtr packet(av::av_packet_alloc());
        int count = 0;
        for (; av::av_read_frame(context, packet.get()) >= 0; ++count)
            av::av_packet_unref(packet.get());
        return count;
    };
    int whole = 0;
    // The order is fixed: the first pass stores the full packet count in "whole", which the second
    // pass compares against.
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "seg2 written" : "read");
        Ffmpeg.ResetSession();
        {
            // The inner scope destroys the probe before any output is opened, so the refusals
            // below cannot depend on it still being alive.
            TAVProbe probe;
            ASSERT_TRUE(probe.LoadFile(list, "")) << probe.LastErrorText();
            ASSERT_TRUE(Ffmpeg.OpenInputFile(list, probe.TakeInput())) << Ffmpeg.LastErrorText();
        }
        // The first segment was already read to find the streams, so it counts as an input
        // although only the playlist was named.
        EXPECT_FALSE(Ffmpeg.OpenOutputFile(Dir.File("seg1.ts")));
        EXPECT_NE(Ffmpeg.LastErrorText().find("is the same file as input file"), std::string::npos)
            << Ffmpeg.LastErrorText();
        if (!written) {
            whole = packets(Ffmpeg.InputFile(0));
            continue;
        }
        // The second segment has not been opened yet, so it is accepted as an output here; the
        // refusal then has to come from the reading side, when the playlist reaches it.
        ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("seg2.ts"))) << Ffmpeg.LastErrorText();
        const int read = packets(Ffmpeg.InputFile(0));
        // More than zero because the first segment is still delivered, less than the whole because
        // the second is not.
        EXPECT_GT(read, 0);
        EXPECT_LT(read, whole) << "the segment being written is not read";
    }
}

// Opening an input copies its picture and sound parameters into the session's settings, where
// outputs opened later find their defaults.
TEST_F(SessionFiles, InputPictureAndSoundParameters) {
    struct TCase {
        std::string File;
        int Width, Height;
        float Aspect;
        int PixFmt, Rate, SampleRate, Channels;
    };
    // The two 720x576 files tell display aspect from plain pixel ratio: 720/576 is 1.25, as for
    // the AVI, while the program stream's pixels are 16:15, and 1.25 * 16/15 gives 1.3333.
    const TCase cases[] = {
        {test::MediaPath("mpeg2-ps"), 720, 576, 1.3333334f, AV_PIX_FMT_YUV420P, 25, 48000, 2},
        {test::MediaPath("avi-mpeg4-mp3", "pal", 720, 576, 25), 720, 576, 1.25f, AV_PIX_FMT_YUV420P,
         25, 44100, 2},
        {test::MediaPath("mp4-h264-aac"), 320, 240, 320.0f / 240, AV_PIX_FMT_YUV420P, 25, 44100, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        Ffmpeg.ResetSession();
        Open(c.File);
        EXPECT_EQ(S().Picture.FrameWidth, c.Width);
        EXPECT_EQ(S().Picture.FrameHeight, c.Height);
        EXPECT_EQ(S().Picture.FrameAspectRatio, c.Aspect);
        EXPECT_EQ(S().Picture.FramePixFmt, c.PixFmt);
        EXPECT_EQ(S().Picture.FrameRate.Num, c.Rate);
        EXPECT_EQ(S().Picture.FrameRate.Den, 1);
        EXPECT_EQ(S().Sound.AudioSampleRate, c.SampleRate);
        EXPECT_EQ(S().Sound.AudioChannels, c.Channels);
        // Any known sample format will do, since the unknown one is -1.
        EXPECT_GE(S().Sound.AudioSampleFmt, 0);
    }
    // A file without video leaves the picture settings as the options made them.
    Ffmpeg.ResetSession();
    // Set before the open, so an input that wrongly wrote picture settings would replace these
    // values; the sound settings are replaced, as the file has sound.
    Options({{"s", "640x480"}, {"r", "30"}, {"aspect", "16:9"}});
    Open(test::MediaPath("wav-u8"));
    EXPECT_EQ(S().Picture.FrameWidth, 640);
    EXPECT_EQ(S().Picture.FrameRate.Num, 30);
    EXPECT_EQ(S().Picture.FrameAspectRatio, 16.0f / 9);
    EXPECT_EQ(S().Sound.AudioSampleRate, 11025);
    EXPECT_EQ(S().Sound.AudioChannels, 1);
    EXPECT_EQ(S().Sound.AudioSampleFmt, AV_SAMPLE_FMT_U8);
}

// Bytes an H.264 reader cannot make a picture of: the stream reports no size nor pixel format.
TEST_F(SessionFiles, RealMediaPixelFormatAndUnreadableStreams) {
    std::string noise;
    // A fixed formula in place of random numbers, so each run gets the same bytes. The largest
    // product, 49999 * 7919, is about 396 million and fits an int; the cast keeps the low eight
    // bits.
    for (int i = 0; i < 50000; ++i)
        noise += char((i * 7919) >> 3);
    for (const char* name : {"clip.RMVB", "clip.rm", "clip.mkv"}) {
        SCOPED_TRACE(name);
        // The same bytes go under each name, so a difference in the result can come from the
        // file's extension alone.
        std::ofstream(Dir.File(name), std::ios::binary) << noise;
        Ffmpeg.ResetSession();
        // "f" forces the H.264 reader whatever the extension says, and with "v" at -1 the open
        // succeeds even though no codec parameters are found. The same file with "v" at 0 is
        // refused below.
        Options({{"v", "-1"}, {"f", "h264"}});
        Open(Dir.File(name));
        // The two RealMedia extensions, one in capitals to show that case is ignored, get YUV420P
        // as a fallback; the others keep the format unknown.
        bool real = std::string(name) != "clip.mkv";
        EXPECT_EQ(S().Picture.FramePixFmt, real ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE);
    }
    Ffmpeg.ResetSession();
    Options({{"v", "0"}, {"f", "h264"}});
    EXPECT_FALSE(Ffmpeg.OpenInputFile(Dir.File("clip.mkv")));
    EXPECT_EQ(Ffmpeg.LastErrorText(), Dir.File("clip.mkv") + ": could not find codec parameters");
}

// The input side of the timing options: the seek happens during the open, and the offset added to
// the file's timestamps has to allow for it.
TEST_F(SessionFiles, StartPositionDurationAndOffsets) {
    const std::string clip = test::MediaPath("mp4-h264-aac");
    for (bool copyTs : {false, true}) {
        SCOPED_TRACE(copyTs);
        Ffmpeg.ResetSession();
        Options({{"t", "1"}, {"ss", "1"}, {"itsoffset", "0.5"}});
        if (copyTs)
            Ffmpeg.SetOption("copyts", "");
        Open(clip);
        EXPECT_EQ(S().Timing.StartTime, 0) << "the seek is not repeated by the run";
        int64_t start = Ffmpeg.InputFile(0)->start_time;
        // In microseconds. The half second of "itsoffset" is kept, and the seek position is
        // subtracted so that the output starts near zero: with a start time of 0 that is 500000 -
        // 1000000 = -500000. With "copyts" the original timestamps stay, so only the half second
        // remains.
        EXPECT_EQ(Ffmpeg.InputTsOffset(0), copyTs ? 500000 : 500000 - (1000000 + start));
        // In milliseconds, unlike the fields around it: "t" had made it 1000, and opening an input
        // of about two seconds raised it.
        EXPECT_GE(S().Timing.TotalOutputDuration, 1990) << "raised to the input's duration";
        EXPECT_EQ(S().Timing.RecordingTime, 1000000);
    }
    // Acts on the session left by the last pass, whose input is still open, and lowers the value
    // that the open had raised.
    Ffmpeg.SetOption("t", "1");
    EXPECT_EQ(S().Timing.TotalOutputDuration, 1000) << "\"t\" after the open sets it";
    EXPECT_EQ(Ffmpeg.InputFileCount(), 1);
}

// Each case fails a second output while a first one is already open, to show that a failure undoes
// its own work and nothing else.
TEST_F(SessionFiles, OutputFailuresGiveTheirTexts) {
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Options;
        std::string File, Message;
    };
    const std::string out = Dir.File("out.avi");
    const TCase cases[] = {
        {{{"vfilters", "hflip"}, {"s", "320x240"}, {"croptop", "8"}},
         out,
         "Cannot enable crop options and filters at the same time."},
        {{{"vfilters", "scale=320:240"}, {"padtop", "16"}},
         out,
         "Cannot enable pad options and the filters which resize frame at the same time. (crop, "
         "rotate, scale, transpose, etc.)"},
        {{},
         Dir.File("out.nosuchext"),
         "Unable to find a suitable output format for '" + Dir.File("out.nosuchext") + "'"},
        {{{"vcodec", "nosuch"}}, out, "new_video_stream fail: Unknown encoder 'nosuch'"},
        {{{"vcodec", "mp2"}}, out, "new_video_stream fail: Invalid encoder type 'mp2'"},
        {{{"acodec", "mpeg4"}}, out, "new_audio_stream fail: Invalid encoder type 'mpeg4'"},
        {{{"scodec", "nosuch"}},
         Dir.File("out.mkv"),
         "new_subtitle_stream fail: Unknown encoder 'nosuch'"},
        {{{"rc_override", "0,100"}}, out, "new_video_stream fail: error parsing rc_override"},
        {{},
         Dir.File("no/such/folder/out.avi"),
         "Could not open '" + Dir.File("no/such/folder/out.avi") + "'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        Ffmpeg.ResetSession();
        // Opened before the case's options are set, so it uses up none of them and the error can
        // only belong to the second output.
        ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("first.avi"))) << Ffmpeg.LastErrorText();
        Options(c.Options);
        EXPECT_FALSE(Ffmpeg.OpenOutputFile(c.File));
        EXPECT_EQ(Ffmpeg.LastErrorText(), c.Message);
        EXPECT_EQ(Ffmpeg.OutputFileCount(), 1);
        EXPECT_EQ(S().NextFile.OutputFormat, nullptr);
        EXPECT_FALSE(fs::exists(c.File)) << "a failed output takes no name";
    }
    // Only the stream's pending name goes with a stream failure; its flags stay.
    Ffmpeg.ResetSession();
    // "vn" leaves out the video stream, so the audio stream with its unsuitable encoder is the one
    // that fails.
    Options({{"acodec", "mpeg4"}, {"alang", "eng"}, {"vn", ""}});
    EXPECT_FALSE(Ffmpeg.OpenOutputFile(out));
    EXPECT_FALSE(S().NextAudio.CodecName.has_value());
    EXPECT_EQ(S().NextAudio.Language, "");
    EXPECT_EQ(S().NextVideo.Disable, 1);
}

// With no codec named, the output format's default codecs are used, and sizes and rates come from
// the opened input.
TEST_F(SessionFiles, OutputStreamsFollowTheFormatAndTheInputs) {
    Open(test::MediaPath("avi-mpeg4-mp3"));
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("out.avi"))) << Ffmpeg.LastErrorText();
    const TOutputFile& avi = Ffmpeg.OutputFile(0);
    ASSERT_EQ(avi.Streams.size(), 2u);
    EXPECT_EQ(avi.Streams[0].Codec->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(avi.Streams[0].Codec->codec_id, avi.Context->oformat->video_codec);
    EXPECT_EQ(avi.Streams[1].Codec->codec_id, avi.Context->oformat->audio_codec);
    EXPECT_EQ(avi.Streams[0].Codec->width, 320);
    EXPECT_EQ(avi.Streams[0].Codec->time_base.den, 25);
    EXPECT_EQ(avi.Streams[1].Codec->sample_rate, 44100);
    EXPECT_EQ(avi.Streams[1].Codec->ch_layout.nb_channels, 2);
    // One below 700000, as happens when a fraction that a float holds slightly too low is scaled
    // to microseconds and cut to an integer.
    EXPECT_EQ(avi.Context->max_delay, 699999);

    // No audio in the input: no audio stream. "vn" outlives the output that honoured it.
    Ffmpeg.ResetSession();
    Open(test::MediaPath("png-image"));
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("video.avi")));
    EXPECT_EQ(Ffmpeg.OutputFile(0).Streams.size(), 1u);
    Ffmpeg.ResetSession();
    Open(test::MediaPath("avi-mpeg4-mp3"));
    Options({{"vn", ""}, {"alang", "fra"}});
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("sound.avi")));
    ASSERT_EQ(Ffmpeg.OutputFile(0).Streams.size(), 1u);
    EXPECT_EQ(Ffmpeg.OutputFile(0).Streams[0].Codec->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_STREQ(
        av::av_dict_get(Ffmpeg.OutputFile(0).Streams[0].Stream->metadata, "language", nullptr, 0)
            ->value,
        "fra");
    EXPECT_EQ(S().NextVideo.Disable, 1);

    // Further streams on the last output, each with the pending settings of its type.
    Options({{"acodec", "mp2"}, {"newaudio", ""}, {"newvideo", ""}});
    // New streams are appended in the order of the options: the audio stream from the open, then
    // the MP2 one, then video. "newvideo" adds its stream although "vn" is still set.
    ASSERT_EQ(Ffmpeg.OutputFile(0).Streams.size(), 3u);
    EXPECT_EQ(Ffmpeg.OutputFile(0).Streams[1].Codec->codec_id, AV_CODEC_ID_MP2);
    EXPECT_EQ(Ffmpeg.OutputFile(0).Streams[2].Codec->codec_type, AVMEDIA_TYPE_VIDEO);
}

TEST_F(SessionFiles, VideoStreamSettings) {
    // Copy: only the sample aspect, from the display aspect: 16:9 at 720x576 is 64:45.
    Open(test::MediaPath("mpeg2-ps"));
    Options({{"aspect", "16:9"}, {"vcodec", "copy"}, {"an", ""}, {"vbsf", "null"}});
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("copy.mpg"))) << Ffmpeg.LastErrorText();
    const TOutputStreamSetup& copy = Ffmpeg.OutputFile(0).Streams[0];
    EXPECT_TRUE(copy.StreamCopy);
    // 16/9 * 576/720 = 9216/6480, which reduces to 64/45.
    EXPECT_EQ(copy.Stream->sample_aspect_ratio.num, 64);
    EXPECT_EQ(copy.Stream->sample_aspect_ratio.den, 45);
    EXPECT_EQ(copy.BsfChain.size(), 1u);
    // The filter chain moved to the stream; had it stayed pending, the next output would have
    // received it too.
    EXPECT_TRUE(Ffmpeg.Config().PendingBsfChain(AVMEDIA_TYPE_VIDEO).empty());
    EXPECT_EQ(S().NextVideo.StreamCopy, 0);

    // Rates snap to the encoder's list; of two equally near, the earlier wins.
    const std::pair<const char*, AVRational> rates[] = {
        {"49/2", {1, 24}}, {"26", {1, 25}}, {"30000/1001", {1001, 30000}}, {"20", {1001, 24000}}};
    // The encoder's list starts 24000/1001, 24, 25, 30000/1001. 24.5 lies midway between 24 and 25
    // and takes 24; 26 is nearer to 25 than to 29.97; 20 is below the list and takes its first
    // entry. The time base is the inverse of the rate.
    for (auto [rate, timeBase] : rates) {
        SCOPED_TRACE(rate);
        Ffmpeg.ResetSession();
        Options({{"s", "352x288"}, {"r", rate}, {"vcodec", "mpeg1video"}});
        ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("rate.mpg"))) << Ffmpeg.LastErrorText();
        const AVCodecContext* codec = Ffmpeg.OutputFile(0).Streams[0].Codec.get();
        EXPECT_EQ(codec->time_base.num, timeBase.num);
        EXPECT_EQ(codec->time_base.den, timeBase.den);
    }

    Ffmpeg.ResetSession();
    // Many options on one stream, so that their combined effects show too, such as the padding
    // entering both the height and the sample aspect.
    Options({{"s", "320x240"},
             {"padtop", "8"},
             {"padbottom", "8"},
             {"aspect", "4:3"},
             {"vcodec", "mpeg4"},
             {"pix_fmt", "rgb24"},
             {"qscale", "4"},
             {"intra", ""},
             {"psnr", ""},
             {"pass", "1"},
             {"dc", "9"},
             {"bufsize", "400000"},
             {"rc_override", "0,100,2/101,200,-50"},
             {"intra_matrix", "8,9,10,11,12,13,14,15,"
                              "16,17,18,19,20,21,22,23,"
                              "24,25,26,27,28,29,30,31,"
                              "32,33,34,35,36,37,38,39,"
                              "40,41,42,43,44,45,46,47,"
                              "48,49,50,51,52,53,54,55,"
                              "56,57,58,59,60,61,62,63,"
                              "64,65,66,67,68,69,70,71"}});
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("coded.avi"))) << Ffmpeg.LastErrorText();
    const AVCodecContext* codec = Ffmpeg.OutputFile(0).Streams[0].Codec.get();
    EXPECT_EQ(codec->codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(codec->width, 320);
    // 240 plus 8 lines of padding above and 8 below.
    EXPECT_EQ(codec->height, 256);
    // Worked out from the padded size: 4/3 * 256/320 = 1024/960 = 16/15. av_cmp_q compares values,
    // so an unreduced fraction would pass as well.
    EXPECT_EQ(av_cmp_q(codec->sample_aspect_ratio, AVRational{16, 15}), 0)
        << codec->sample_aspect_ratio.num << "/" << codec->sample_aspect_ratio.den;
    EXPECT_EQ(codec->pix_fmt, AV_PIX_FMT_YUV420P) << "the encoder's first format";
    // "intra" asks for key frames only, which is a group size of 0.
    EXPECT_EQ(codec->gop_size, 0);
    EXPECT_TRUE(codec->flags & AV_CODEC_FLAG_QSCALE);
    // global_quality is in lambda units, so the scale of 4 is multiplied by the library's factor.
    EXPECT_EQ(codec->global_quality, 4 * FF_QP2LAMBDA);
    EXPECT_TRUE(codec->flags & AV_CODEC_FLAG_PSNR);
    EXPECT_TRUE(codec->flags & AV_CODEC_FLAG_PASS1);
    // The codec field counts from 8 bits, so "dc" 9 is stored as 1.
    EXPECT_EQ(codec->intra_dc_precision, 1);
    EXPECT_EQ(codec->rc_buffer_size, 400000);
    // Three quarters of the buffer size: 400000 * 3/4.
    EXPECT_EQ(codec->rc_initial_buffer_occupancy, 300000);
    ASSERT_NE(codec->intra_matrix, nullptr);
    // The 64 values run from 8 to 71, so the last one in place shows that the whole list was read.
    EXPECT_EQ(codec->intra_matrix[63], 71);
    ASSERT_EQ(codec->rc_override_count, 2);
    EXPECT_EQ(codec->rc_override[0].start_frame, 0);
    EXPECT_EQ(codec->rc_override[0].end_frame, 100);
    // The third number of an override has two meanings. A positive one is a fixed quantiser with
    // the quality factor left at 1; a negative one is a percentage, so -50 gives quantiser 0 and
    // factor 0.5.
    EXPECT_EQ(codec->rc_override[0].qscale, 2);
    EXPECT_EQ(codec->rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(codec->rc_override[1].start_frame, 101);
    EXPECT_EQ(codec->rc_override[1].qscale, 0);
    EXPECT_EQ(codec->rc_override[1].quality_factor, 0.5f);
}

// Opening an output reserves its name through a temporary file in the same folder; an existing
// file keeps its contents, whether the session is then reset or the open fails.
TEST_F(SessionFiles, OutputNameIsTakenWithoutTouchingAnExistingFile) {
    const std::string existing = Dir.File("existing.avi");
    const std::string contents = "my precious home video, not to be lost";
    std::ofstream(existing, std::ios::binary) << contents;
    const std::string fresh = Dir.File("fresh.avi");

    ASSERT_TRUE(Ffmpeg.OpenOutputFile(existing)) << Ffmpeg.LastErrorText();
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(fresh)) << Ffmpeg.LastErrorText();
    EXPECT_EQ(test::FileBytes(existing), contents);
    // Each name is taken at once by the temporary file the run will write, not by the name.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(OutputNameTaken(fresh));
    EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()).size(), 2u);

    // Drops both outputs before any run, which has to remove both temporary files and free the
    // reserved name.
    Ffmpeg.ResetSession();
    EXPECT_EQ(test::FileBytes(existing), contents);
    EXPECT_FALSE(OutputNameTaken(fresh)) << "an output never written is given back";
    EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()), std::vector<std::string>{});

    // The output would be written to a temporary file, yet a target that may not be written is
    // still refused at the open.
    fs::permissions(existing, fs::perms::owner_read | fs::perms::group_read);
    // Root ignores permission bits, so without this the open below would succeed when the tests
    // run as root. It stays in force to the end of the test.
    const test::TNoRootPowers user;
    EXPECT_FALSE(Ffmpeg.OpenOutputFile(existing));
    EXPECT_EQ(Ffmpeg.LastErrorText(), "Could not open '" + existing + "'");
}

// A session that only describes its outputs says what a run would do with each stream (its
// source, copied or by which encoder), touches no output file, and refuses to run.
TEST_F(SessionFiles, APlanDescribesTheStreamsAndWritesNothing) {
    Open(test::MediaPath("mkv-2audio-subs"));
    // Switched on before the first output is opened, since opening is the step that would
    // otherwise create a temporary file.
    Ffmpeg.Config().SetDescribeOnly(true);
    Options({{"vcodec", "copy"}});
    const std::string avi = Dir.File("plan.avi");
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(avi)) << Ffmpeg.LastErrorText();
    // "vcodec" went with the first output. "vn" keeps video out of the second, which leaves it
    // sound and subtitles.
    Options({{"vn", ""}, {"acodec", "copy"}});
    const std::string mkv = Dir.File("plan.mkv");
    // One output name exists already and the other does not, so the test covers both overwriting a
    // file and creating one.
    std::ofstream(mkv) << "kept";
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(mkv)) << Ffmpeg.LastErrorText();

    const std::vector<TPlannedStream> plan = Ffmpeg.PlannedStreams();
    ASSERT_EQ(plan.size(), 4u) << "video and sound, then sound and subtitles";
    EXPECT_EQ(plan[0].Type, AVMEDIA_TYPE_VIDEO);
    EXPECT_TRUE(plan[0].Copied);
    EXPECT_EQ(plan[0].SourceIndex, 0);
    EXPECT_EQ(plan[1].Type, AVMEDIA_TYPE_AUDIO);
    EXPECT_FALSE(plan[1].Copied);
    EXPECT_EQ(plan[1].Encoder, "libmp3lame") << "the AVI's sound";
    EXPECT_EQ(plan[1].SourceIndex, 1);
    EXPECT_EQ(plan[2].OutputFile, 1);
    EXPECT_TRUE(plan[2].Copied);
    // Source 1 already feeds the first output, so the second output gets the next audio stream and
    // not the same one again.
    EXPECT_EQ(plan[2].SourceIndex, 2) << "the sound the first output left";
    EXPECT_EQ(plan[3].Type, AVMEDIA_TYPE_SUBTITLE);
    EXPECT_EQ(plan[3].SourceIndex, 3);
    EXPECT_FALSE(fs::exists(avi));
    EXPECT_EQ(test::FileBytes(mkv), "kept");
    EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()), std::vector<std::string>{});
    EXPECT_FALSE(OutputNameTaken(avi));

    // A refused start returns null and sets the error state; the checks after it make sure that
    // the attempt touched no file either.
    EXPECT_EQ(Ffmpeg.StartRun(false), nullptr);
    EXPECT_TRUE(Ffmpeg.ErrorOccurred());
    EXPECT_EQ(Ffmpeg.ErrorMessage(), "The session describes its outputs only: it cannot run");
    EXPECT_FALSE(fs::exists(avi));
    EXPECT_EQ(test::FileBytes(mkv), "kept");
}

// Which outputs go through a temporary file, and which temporary files a cleaner may take:
// only ours, and only those no run holds.
TEST_F(SessionFiles, TemporaryOutputsAndTheirLeftovers) {
    const std::string existing = Dir.File("existing.mkv");
    std::ofstream(existing) << "x";
    // Ordinary files go through a temporary file, whether named by path or by "file:" address and
    // whether or not they exist yet. Standard output, pipes, devices and folders cannot be
    // replaced by a rename, so they are written directly.
    const std::pair<std::string, bool> urls[] = {
        {existing, true},  {"file:" + existing, true}, {Dir.File("new.mkv"), true}, {"-", false},
        {"pipe:1", false}, {"/dev/null", false},       {Dir.Path().string(), false}};
    for (const auto& [url, partial] : urls)
        EXPECT_EQ(WritesThroughPartial(url), partial) << url;

    TPartialFile running;
    ASSERT_TRUE(running.Create(Dir.File("running.mkv")));
    // The full pattern of a temporary name: a leading dot, the output's name, a six-character tag
    // and the suffix. Nothing holds this one, as after a run that was cut off.
    const std::string leftover = Dir.File(".crashed.mkv.a1b2c3.tessaly-part");
    std::ofstream(leftover) << "cut short";
    // Each of these misses the pattern in one respect: no tag, no leading dot, and a tag with a
    // character that is not a letter or digit.
    const std::vector<std::string> users = {Dir.File(".crashed.mkv.tessaly-part"),
                                            Dir.File("notes.a1b2c3.tessaly-part"),
                                            Dir.File(".x.a1b2c!.tessaly-part")};
    for (const std::string& file : users)
        std::ofstream(file) << "the user's";
    EXPECT_TRUE(OutputNameTaken(Dir.File("running.mkv")));
    // A leftover still blocks its output name, even though no run holds it, until the cleaner has
    // removed it.
    EXPECT_TRUE(OutputNameTaken(Dir.File("crashed.mkv")));
    EXPECT_EQ(RemoveLeftoverPartials(Dir.Path()), 1);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(running.Path())) << "held by its run";
    for (const std::string& file : users)
        EXPECT_TRUE(fs::exists(file)) << file;

    // Abandoned twice at one name: numbered, never over the first.
    EXPECT_EQ(running.Abandon(true), Dir.File("running.partial.mkv"));
    TPartialFile again;
    ASSERT_TRUE(again.Create(Dir.File("running.mkv")));
    EXPECT_EQ(again.Abandon(true), Dir.File("running.partial_2.mkv"));
    TPartialFile dropped;
    ASSERT_TRUE(dropped.Create(Dir.File("running.mkv")));
    EXPECT_EQ(dropped.Abandon(false), "");
    // The test helper's pattern is looser than the cleaner's and counts the three user files too,
    // so equality means that no temporary file of the four outputs is left.
    EXPECT_EQ(test::TemporaryOutputs(Dir.Path().string()).size(), users.size())
        << "the user's files alone";
}

// The answer decides whether padding may be combined with a filter chain, since padding relies on
// a known frame size.
TEST_F(SessionFiles, FiltersThatChangeTheFrameSize) {
    const std::pair<const char*, bool> cases[] = {{"", true},
                                                  {"hflip", true},
                                                  {"hflip,vflip", true},
                                                  {"Scale=320:240", false},
                                                  {"hflip,crop=10:10", false},
                                                  {"transpose=1", false},
                                                  {"rotate", false},
                                                  {"scalex=1", true},
                                                  {"null,", true}};
    // Every filter in the chain is looked at, by its whole name and ignoring case: "Scale" is
    // caught, "scalex" is not, and "crop" is found in second place. A trailing comma adds no
    // filter.
    for (auto [filters, keeps] : cases)
        EXPECT_EQ(TCustomFFmpeg::FiltersKeepFrameSize(filters), keeps) << filters;
}

// A preset fills in size, rate, codecs, format and rate control at once. The norm comes from the
// name's prefix or else from a known frame rate, so "r" or an input has to come before "target".
TEST_F(SessionFiles, TargetPresets) {
    // PAL from the rate; no aspect known.
    Options({{"r", "25"}, {"target", "dvd"}});
    EXPECT_TRUE(Logs("Assuming PAL for target."));
    EXPECT_TRUE(Logs("Assuming 16:9 for aspect ratio"));
    EXPECT_EQ(S().Picture.FrameWidth, 720);
    EXPECT_EQ(S().Picture.FrameHeight, 576);
    EXPECT_EQ(S().Picture.FrameRate.Num, 25);
    EXPECT_EQ(S().Picture.FrameAspectRatio, 16.0f / 9);
    EXPECT_EQ(VideoDefaults()->gop_size, 15);
    EXPECT_EQ(VideoDefaults()->bit_rate, 6000000);
    EXPECT_EQ(VideoDefaults()->rc_max_rate, 9000000);
    EXPECT_EQ(S().NextVideo.CodecName, "mpeg2video");
    EXPECT_EQ(S().NextAudio.CodecName, "ac3");
    EXPECT_STREQ(S().NextFile.OutputFormat->name, "dvd");
    EXPECT_EQ(S().Sound.AudioSampleRate, 48000);
    EXPECT_EQ(Ffmpeg.FormatOptionContext()->packet_size, 2048u);

    // A named norm: no message.
    Ffmpeg.ResetSession();
    Logged.clear();
    // The spaces around the name are dropped. With both norm and aspect given, nothing has to be
    // assumed and the log stays empty.
    Options({{"aspect", "4:3"}, {"ac", "1"}, {"target", " ntsc-svcd "}});
    EXPECT_FALSE(Logs("Assuming NTSC for target."));
    EXPECT_TRUE(Logged.empty());
    EXPECT_EQ(S().Picture.FrameWidth, 480);
    EXPECT_EQ(S().Picture.FrameHeight, 480);
    EXPECT_EQ(S().Picture.FrameRate.Num, 30000);
    EXPECT_EQ(S().Picture.FrameRate.Den, 1001);
    EXPECT_EQ(VideoDefaults()->gop_size, 18);
    // This option belongs to the MPEG-2 encoder alone, so it is kept as a name and value until an
    // encoder is opened, and is then looked up in that encoder's private data.
    ASSERT_EQ(S().Coding.VideoEncoderOptions.size(), 1u);
    EXPECT_EQ(S().Coding.VideoEncoderOptions[0].first, "scan_offset");
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("svcd.mpg"))) << Ffmpeg.LastErrorText();
    const AVCodecContext* mpeg2 = Ffmpeg.OutputFile(0).Streams[0].Codec.get();
    EXPECT_EQ(mpeg2->codec_id, AV_CODEC_ID_MPEG2VIDEO);
    int64_t scanOffset = 0;
    ASSERT_GE(av::av_opt_get_int(mpeg2->priv_data, "scan_offset", 0, &scanOffset), 0);
    EXPECT_EQ(scanOffset, 1) << "the encoder's own option reaches it";
    EXPECT_EQ(mpeg2->bit_rate, 2040000);
    EXPECT_EQ(S().Sound.AudioChannels, 2) << "mono becomes stereo";

    // 12 fps decides nothing: the fallback of "target" is NTSC.
    Ffmpeg.ResetSession();
    Logged.clear();
    // The input's height of 240 is also the NTSC one, so the frame rate checked below is what
    // shows that a norm was applied.
    Open(test::MediaPath("avi-mpeg4-mp3", "12fps", 320, 240, 12));
    Ffmpeg.SetOption("target", "vcd");
    EXPECT_TRUE(Logs("Assuming NTSC for target."));
    EXPECT_EQ(S().Picture.FrameHeight, 240);
    EXPECT_EQ(S().Picture.FrameRate.Num, 30000);
    EXPECT_EQ(S().Muxing.MuxPreload, 0.44f);
    ASSERT_TRUE(Ffmpeg.OpenOutputFile(Dir.File("vcd.mpg"))) << Ffmpeg.LastErrorText();
    int64_t preload = 0;
    ASSERT_GE(av::av_opt_get_int(Ffmpeg.OutputFile(0).Context->priv_data, "preload", 0, &preload),
              0);
    // 0.44 as a float is about 0.4399999976, so a million times that, cut to an integer, gives
    // 439999. A product taken in float would have rounded up to 440000.
    EXPECT_EQ(preload, 439999);

    for (const char* target : {"pal-dv50", "ntsc-dv50", "film-dv50"}) {
        Ffmpeg.ResetSession();
        Ffmpeg.SetOption("target", target);
        EXPECT_EQ(S().Picture.FramePixFmt, AV_PIX_FMT_YUV422P) << target;
    }
    Ffmpeg.ResetSession();
    Ffmpeg.SetOption("target", "ntsc-dv");
    EXPECT_EQ(S().Picture.FramePixFmt, AV_PIX_FMT_YUV411P);
    EXPECT_EQ(S().Picture.FrameAspectRatio, 0.0f) << "dv assumes no aspect";
    Ffmpeg.ResetSession();
    Ffmpeg.SetOption("target", "film-dvd");
    // The film norm pairs the 24000/1001 rate with the NTSC frame height of 480.
    EXPECT_EQ(S().Picture.FrameRate.Num, 24000);
    EXPECT_EQ(S().Picture.FrameHeight, 480);

    // No frame rate to tell the norm by (nothing opened, or sound only): the fallback, NTSC.
    Ffmpeg.ResetSession();
    Ffmpeg.SetOption("target", "dvd");
    EXPECT_EQ(S().Picture.FrameHeight, 480);
    EXPECT_EQ(S().Picture.FrameRate.Num, 30000);

    Ffmpeg.ResetSession();
    // Written out by hand because the message is checked as well as the exception type. Reaching
    // ADD_FAILURE means that the unknown target was accepted.
    try {
        Ffmpeg.SetOption("target", "pal-foo");
        ADD_FAILURE() << "pal-foo";
    } catch (const FFMpegException& e) {
        EXPECT_STREQ(e.what(), "Unknown target type");
    }
}

} // namespace
} // namespace tessaly
