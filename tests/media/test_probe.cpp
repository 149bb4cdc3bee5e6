/*
 * Runs TAVProbe over generated clips, playlists and damaged files and compares what it reports
 * with what was put into them. The usual path is LoadFile or AttachContext, then the stream counts
 * and Query calls, which fill plain info structs; a failed query shows as -1 or empty fields and a
 * log line. Failed loads are judged by LastErrorText together with ExpectUnloaded, the shared
 * picture of a probe without a file. Playlists are also read through TInputGuard, where file opens
 * and packets are counted to show that reading ends and loses nothing.
 */
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/InputAccess.h"
#include "media/LibAVOwners.h"
#include "support/LogCapture.h"
#include "support/TestMedia.h"
#include "tools/mkmedia/MediaWriter.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/inotify.h>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::MediaPath;

// The libraries are bound once for the whole suite, as the probe throws without them. Each test
// gets its own temporary folder.
class Probe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // Without a file the counts are -1, not 0, because 0 is a real answer for a loaded file that
    // has no stream of that kind. The first-stream indexes are -1 in both cases. The error text is
    // not checked here, since it outlives the file.
    static void ExpectUnloaded(const TAVProbe& probe) {
        EXPECT_EQ(probe.FormatContext(), nullptr);
        for (int value :
             {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(),
              probe.VideoStreamCount(), probe.SubtitleStreamCount(), probe.FirstAudioStreamIndex(),
              probe.FirstVideoStreamIndex(), probe.FirstSubtitleStreamIndex()})
            EXPECT_EQ(value, -1);
        EXPECT_TRUE(probe.ForceFormat().empty());
    }

    // Every failure text of the open-error table begins with the file name.
    static void ExpectOpenFailureText(const std::string& text, const std::string& file) {
        // The whole text must equal the file name plus one of these tails. The text for an unknown
        // forced format is left out, as it does not begin with a file name.
        static const char* const Tails[] = {
            ": Unknown format",
            ": Error while parsing header",
            ": memory allocation error occurred",
            ": I/O error occurred\r\nUsually that means that input file is truncated and/or "
            "corrupted.",
            ": no such file or directory",
            ": the file is empty",
            ": Error while opening file",
            ": could not find codec parameters"};
        for (const char* tail : Tails)
            if (text == file + tail)
                return;
        ADD_FAILURE() << "not a failure text of the probe: " << text;
    }

    test::TTempDir Dir;
};

// What a clip must report. An Aspect of 0 and a null AudioCodec switch off the checks that depend
// on them, and the video fields count only when Video is not 0.
struct TClipFacts {
    const char* Kind;
    int Video, Audio, Subtitle;
    const char* VideoCodec;
    int Width, Height;
    double Fps, Aspect;
    const char* AudioCodec;
    int SampleRate, Channels;
};

TEST_F(Probe, ReadsContainerAndStreamFacts) {
    // The DVD-like clip has pixels that are not square: 720 / 576 is 1.25, times 16 / 15 gives a
    // display aspect of 1.3333. The first factor is written 16.0 so that the product is not cut to
    // whole numbers.
    const TClipFacts clips[] = {
        {"avi-mpeg4-mp3", 1, 1, 0, "mpeg4", 320, 240, 25, 0, "mp3", 44100, 2},
        {"mp4-h264-aac", 1, 1, 0, "h264", 320, 240, 25, 0, "aac", 44100, 2},
        {"mpeg2-ps", 1, 1, 0, "mpeg2video", 720, 576, 25, 16.0 / 15 * 720 / 576, "mp2", 48000, 2},
        {"wav-s16-mono", 0, 1, 0, nullptr, 0, 0, 0, 0, "pcm_s16le", 22050, 1},
        {"wav-u8", 0, 1, 0, nullptr, 0, 0, 0, 0, "pcm_u8", 11025, 1},
        {"mkv-2audio-subs", 1, 2, 1, "mpeg4", 320, 240, 25, 0, nullptr, 0, 0},
    };
    for (const TClipFacts& clip : clips) {
        SCOPED_TRACE(clip.Kind);
        std::string file = MediaPath(clip.Kind);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file, "")) << probe.LastErrorText();
        EXPECT_EQ(probe.FileName(), file);
        EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(file)));
        EXPECT_EQ(probe.VideoStreamCount(), clip.Video);
        EXPECT_EQ(probe.AudioStreamCount(), clip.Audio);
        EXPECT_EQ(probe.SubtitleStreamCount(), clip.Subtitle);
        EXPECT_EQ(probe.StreamCount(), clip.Video + clip.Audio + clip.Subtitle);

        TProbeFileInfo file_info;
        probe.QueryFileInfo(file_info);
        // Duration is in microseconds. The tolerance of 0.15 s leaves room for containers whose
        // streams do not end exactly at two seconds.
        EXPECT_NEAR(file_info.Duration / 1e6, 2.0, 0.15);

        TProbeVideoInfo video;
        // Index -1 asks for the first stream of the kind. When there is none, the struct comes
        // back with -1 in its numbers, which the else branch checks.
        probe.QueryVideoStream(-1, video);
        if (clip.Video) {
            EXPECT_STREQ(video.CodecName, clip.VideoCodec);
            EXPECT_EQ(video.Width, clip.Width);
            EXPECT_EQ(video.Height, clip.Height);
            // The rate is a fraction, so it must be divided as double; rates such as 30000/1001
            // would lose their fraction in whole numbers.
            EXPECT_NEAR(double(video.FrameRateNum) / video.FrameRateDen, clip.Fps, 1e-6);
            if (clip.Aspect > 0) {
                EXPECT_NEAR(video.AspectRatio, clip.Aspect, 1e-4);
            }
        } else {
            EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
            EXPECT_EQ(video.Width, -1);
        }
        TProbeAudioInfo audio;
        probe.QueryAudioStream(-1, audio);
        // An absent stream leaves Channels at -1, so comparing the two conditions covers clips
        // with and without sound in one line.
        EXPECT_EQ(audio.Channels > 0, clip.Audio > 0);
        if (clip.AudioCodec) {
            EXPECT_STREQ(audio.CodecName, clip.AudioCodec);
            EXPECT_EQ(audio.SampleRate, clip.SampleRate);
            EXPECT_EQ(audio.Channels, clip.Channels);
        }
    }
}

// The benchmark's sources carry what users' files carry: the profile, B-frames, depth, field
// order and sound of each, at a size of the test's own.
TEST_F(Probe, BenchmarkSourcesHaveTheirFilesCoding) {
    // The expected values are read straight from the demuxer's codec parameters, without going
    // through TAVProbe.
    struct TCase {
        const char* Kind;
        AVCodecID Video;
        int Profile;
        AVPixelFormat Format;
        AVFieldOrder Fields; // AV_FIELD_UNKNOWN: not checked
        unsigned Tag;        // 0: not checked
        AVCodecID Audio;
        int SampleRate;
    };
    const TCase cases[] = {
        {"bench-h264-high", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P,
         AV_FIELD_PROGRESSIVE, 0, AV_CODEC_ID_AAC, 44100},
        {"bench-hevc10-phone", AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_MAIN_10, AV_PIX_FMT_YUV420P10LE,
         AV_FIELD_UNKNOWN, MKTAG('h', 'v', 'c', '1'), AV_CODEC_ID_AAC, 48000},
        {"bench-mpeg2-dvd", AV_CODEC_ID_MPEG2VIDEO, FF_PROFILE_MPEG2_MAIN, AV_PIX_FMT_YUV420P,
         AV_FIELD_TT, 0, AV_CODEC_ID_AC3, 48000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        // The clip is made at 160x96, and its size is part of the name passed along with it.
        TInputContextPtr input =
            test::OpenMedia(MediaPath(c.Kind, std::string(c.Kind) + "-160x96", 160, 96, 25, 1.0));
        ASSERT_TRUE(input);
        ASSERT_EQ(input->nb_streams, 2u);
        // The indexes are fixed: the picture is expected as stream 0 and the sound as stream 1,
        // which the check for exactly two streams makes possible to read.
        const AVCodecParameters& video = *input->streams[0]->codecpar;
        const AVCodecParameters& audio = *input->streams[1]->codecpar;
        EXPECT_EQ(video.codec_id, c.Video);
        EXPECT_EQ(video.profile, c.Profile);
        // video_delay is the number of frames the decoder must hold back to reorder them. It is
        // above 0 only if pictures are stored out of display order, which is what B-frames cause.
        EXPECT_GT(video.video_delay, 0) << "no B-frames";
        EXPECT_EQ(video.format, c.Format);
        EXPECT_EQ(video.width, 160);
        EXPECT_EQ(video.height, 96);
        if (c.Fields != AV_FIELD_UNKNOWN) {
            EXPECT_EQ(video.field_order, c.Fields);
        }
        // Only the phone clip names a tag: a HEVC stream in MP4 can be marked hvc1 or hev1, and
        // the codec id is the same for both.
        if (c.Tag) {
            EXPECT_EQ(video.codec_tag, c.Tag);
        }
        EXPECT_EQ(audio.codec_id, c.Audio);
        EXPECT_EQ(audio.sample_rate, c.SampleRate);
        EXPECT_EQ(audio.ch_layout.nb_channels, 2);
    }
}

TEST_F(Probe, ReadsContainerTags) {
    // Three containers store their tags in different ways, yet the probe must give the same fields
    // for each, with the year as a number.
    for (const char* kind : {"avi-mpeg4-mp3", "mp4-h264-aac", "mkv-2audio-subs"}) {
        SCOPED_TRACE(kind);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(MediaPath(kind), "")) << probe.LastErrorText();
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        EXPECT_STREQ(info.Title, "Tessaly test clip");
        EXPECT_STREQ(info.Author, "Tessaly");
        EXPECT_STREQ(info.Comment, "generated");
        EXPECT_STREQ(info.Genre, "Test");
        EXPECT_EQ(info.Year, 2009);
        EXPECT_GT(info.BitRate, 0);
    }
}

TEST_F(Probe, FirstStreamLookupsAndWrongIndexes) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(MediaPath("mkv-2audio-subs"), "")) << probe.LastErrorText();
    // The clip's layout is video 0, audio 1 and 2, subtitle 3; the indexes used below rest on it.
    ASSERT_EQ(probe.StreamCount(), 4);
    EXPECT_EQ(probe.FirstVideoStreamIndex(), 0);
    EXPECT_EQ(probe.FirstAudioStreamIndex(), 1);
    EXPECT_EQ(probe.FirstSubtitleStreamIndex(), 3);

    TProbeAudioInfo first, second, any;
    probe.QueryAudioStream(1, first);
    probe.QueryAudioStream(2, second);
    // Any negative index here stands for "the first one", not just -1: -5 gives the English track,
    // the same as index 1.
    probe.QueryAudioStream(-5, any);
    EXPECT_STREQ(first.Language, "eng");
    EXPECT_STREQ(second.Language, "fra");
    EXPECT_STREQ(any.Language, "eng");
    EXPECT_STREQ(any.CodecName, first.CodecName);

    // Capturing starts only after the valid queries, so the count of three at the end belongs to
    // the three wrong ones below.
    test::TLogCapture log;
    TProbeVideoInfo video;
    // With four streams the valid indexes are 0 to 3, so StreamCount() itself, 4, is the smallest
    // one out of range.
    probe.QueryVideoStream(probe.StreamCount(), video);
    EXPECT_TRUE(log.Contains(AV_LOG_ERROR, "stream index #4 is invalid.\n"));
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.AspectRatio, -1.0f);
    EXPECT_EQ(video.CodecName[0], '\0');

    probe.QueryVideoStream(2, video);
    EXPECT_TRUE(log.Contains(AV_LOG_ERROR, "stream #2 is not video stream.\n"));
    probe.QueryAudioStream(3, any);
    EXPECT_TRUE(log.Contains(AV_LOG_ERROR, "stream #3 is not audio stream.\n"));
    // This struct held the facts of the English track from the earlier query. A refused query must
    // wipe them, or a caller would take old values for those of stream 3.
    EXPECT_EQ(any.SampleRate, -1);
    EXPECT_EQ(log.Lines().size(), 3u);
}

TEST_F(Probe, MissingKindsAndUnloadedQueries) {
    test::TLogCapture log;
    TAVProbe probe;
    // The log is already being captured, so the lines written by these getters would count towards
    // the total checked below.
    ExpectUnloaded(probe);
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_EQ(info.Duration, -1);
    EXPECT_EQ(info.BitRate, -1);
    EXPECT_EQ(info.Title[0], '\0');
    EXPECT_EQ(probe.FileSize(), -1);
    EXPECT_EQ(probe.FileName(), "");
    TProbeAudioInfo audio;
    probe.QueryAudioStream(0, audio);
    EXPECT_EQ(audio.Channels, -1);
    // The calls made so far on the empty probe give three lines in all, at info level: asking
    // without a file is not logged as an error, while asking a loaded file for a stream it lacks
    // is.
    EXPECT_EQ(log.Lines().size(), 3u);
    for (const auto& [level, text] : log.Lines())
        EXPECT_TRUE(level == AV_LOG_INFO && text == "file not loaded.\n") << text;

    ASSERT_TRUE(probe.LoadFile(MediaPath("wav-u8"), "")) << probe.LastErrorText();
    TProbeVideoInfo video;
    probe.QueryVideoStream(-1, video);
    EXPECT_TRUE(log.Contains(AV_LOG_ERROR, "no video stream.\n"));
    // Loading over an open file needs no Close in between, and the failed query before it must not
    // affect the next.
    ASSERT_TRUE(probe.LoadFile(MediaPath("mpeg2-ps"), "")) << probe.LastErrorText();
    probe.QueryVideoStream(-1, video);
    EXPECT_EQ(video.Width, 720);
}

TEST_F(Probe, DataOnlyStreamsCountInNoKind) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(MediaPath("data-only"), "")) << probe.LastErrorText();
    // The total counts streams of every type, so it may exceed the sum of the audio, video and
    // subtitle counts.
    EXPECT_GT(probe.StreamCount(), 0);
    EXPECT_EQ(probe.AudioStreamCount(), 0);
    EXPECT_EQ(probe.VideoStreamCount(), 0);
    EXPECT_EQ(probe.SubtitleStreamCount(), 0);
    EXPECT_EQ(probe.FirstAudioStreamIndex(), -1);
    EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
    EXPECT_EQ(probe.FirstSubtitleStreamIndex(), -1);
    EXPECT_EQ(probe.StreamType(0), AVMEDIA_TYPE_DATA);
}

TEST_F(Probe, OpenFailuresGiveTheirTexts) {
    std::string missing = Dir.File("missing.avi");
    std::string random = Dir.File("random.avi");
    {
        // The fixed seed gives the same bytes on every run, so the file cannot by chance look like
        // a known format in one run and not in another.
        std::mt19937 generator(7);
        std::ofstream out(random, std::ios::binary);
        for (int i = 0; i < 200000; ++i)
            out.put(static_cast<char>(generator()));
    }
    // The four cases fail at different stages: finding the file, recognising its format, looking
    // up the forced format by name, and reading an AVI header as WAV. The third text names the
    // format and not the file, because the file is not the cause.
    struct TCase {
        std::string File, Format, Text;
    } cases[] = {
        {missing, "", missing + ": no such file or directory"},
        {random, "", random + ": Unknown format"},
        {MediaPath("avi-mpeg4-mp3"), "no-such-format", "Unknown input format: no-such-format"},
        {MediaPath("avi-mpeg4-mp3"), "wav",
         MediaPath("avi-mpeg4-mp3") + ": Error while parsing header"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File + " / " + c.Format);
        // A new probe for each case, because the error text would otherwise remain from the case
        // before.
        TAVProbe probe;
        EXPECT_FALSE(probe.LoadFile(c.File, c.Format));
        EXPECT_EQ(probe.LastErrorText(), c.Text);
        ExpectUnloaded(probe);
    }
}

// Packets a source gives through the input guard, as the engine reads it; -1 when it does
// not open.
int PacketsThroughGuard(const std::string& source) {
    // Declared before the context, so it is destroyed after it: the context is closed while the
    // guard it was opened through still exists.
    TInputGuard guard;
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    const int rc = guard.Open(&raw, source, nullptr, &options);
    // Options that opening did not use stay in the dictionary and are the caller's to free,
    // whether opening succeeded or not.
    av::av_dict_free(&options);
    if (rc < 0)
        return -1;
    // Ownership is taken only after a successful open; from here the context is closed on every
    // way out.
    TInputContextPtr context(raw);
    TPacketPtr packet(av::av_packet_alloc());
    int count = 0;
    while (av::av_read_frame(context.get(), packet.get()) >= 0) {
        ++count;
        // Each read hands over a reference to the packet's data, which must be dropped before the
        // same packet is filled again.
        av::av_packet_unref(packet.get());
    }
    return count;
}

// How often the files were opened while the action ran.
template <typename TAction>
std::vector<int> OpensDuring(const std::vector<std::string>& files, TAction action) {
    // The kernel queues the events while the action runs, and they are counted afterwards. The
    // watches must therefore be set first, and the descriptor must not block, or the last read
    // would wait for ever on an empty queue.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<int> ids, opens(files.size());
    for (const std::string& file : files)
        ids.push_back(inotify_add_watch(watch, file.c_str(), IN_OPEN));
    action();
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // the event struct.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            // One read can return many events. Each is matched to its file by the watch number, so
            // opens[i] always belongs to files[i].
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            for (size_t i = 0; i < ids.size(); ++i)
                opens[i] += event->wd == ids[i];
            // Records vary in length: the fixed part is followed by len bytes of name. Stepping by
            // the struct size alone would land inside a name whenever there is one.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    close(watch);
    return opens;
}

// Playlists that name themselves or each other (hostile or broken files) are read once, not
// again for every variant they add, until memory runs out: one whose 64 variants are all
// itself, and a pair naming each other. Each name of a playlist may look at it once more.
TEST_F(Probe, PlaylistsNamingThemselvesAreReadOnce) {
    const std::string self = Dir.File("self.m3u8"), first = Dir.File("first.m3u8"),
                      second = Dir.File("second.m3u8");
    {
        std::ofstream out(self);
        out << "#EXTM3U\n";
        // Every variant gets its own bandwidth, so the 64 entries differ although they all name
        // the same file.
        for (int i = 1; i <= 64; ++i)
            out << "#EXT-X-STREAM-INF:BANDWIDTH=" << i << "\nself.m3u8\n";
    }
    // The stream is a temporary and closes at the end of the statement, so both lists are fully
    // written before anything reads them.
    std::ofstream(first) << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nsecond.m3u8\n";
    std::ofstream(second) << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfirst.m3u8\n";
    for (const std::string& list : {self, first}) {
        SCOPED_TRACE(list);
        const std::vector<int> opens = OpensDuring({self, first, second}, [&] {
            TAVProbe probe;
            // Either outcome is allowed, as the point is the number of opens; a refusal must only
            // carry a text that begins with the file name.
            if (!probe.LoadFile(list, "")) {
                EXPECT_EQ(probe.LastErrorText().rfind(list + ": ", 0), 0u) << probe.LastErrorText();
            }
            PacketsThroughGuard(list);
        });
        // Two readers (the probe, the guard), each opening the main file and looking at it.
        EXPECT_LE(opens[0], list == self ? 2 * (2 + 64) : 0);
        // For self.m3u8 the limit is 2 * (2 + 64) = 132 opens. For the pair it is 2 * (2 + 2 + 2)
        // = 12 for both files together. Lists that the current round does not touch must not be
        // opened at all, hence the 0.
        EXPECT_LE(opens[1] + opens[2], list == first ? 2 * (2 + 2 + 2) : 0);
    }
}

// One media file named by a playlist once for each of its byte ranges is read whole, however
// many ranges there are: only playlists of playlists are read once.
TEST_F(Probe, PlaylistOfByteRangesReadsTheWholeFile) {
    const std::string ts = Dir.File("whole.ts"), list = Dir.File("ranges.m3u8");
    fs::copy_file(MediaPath("ts-layout-switch"), ts);
    const auto size = fs::file_size(ts);
    // More than 188000 bytes means more than 1000 ranges of 188, enough to show that repeats of a
    // media file meet no limit like the one for playlists.
    ASSERT_GT(size, 188u * 1000);
    {
        std::ofstream out(list);
        out << "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:1\n";
        // Each entry covers one transport stream packet of 188 bytes: 188@0, 188@188, 188@376 and
        // so on, which together cover the file from its start without gaps.
        for (uintmax_t at = 0; at < size; at += 188)
            out << "#EXTINF:0.001,\n#EXT-X-BYTERANGE:188@" << at << "\nwhole.ts\n";
        out << "#EXT-X-ENDLIST\n";
    }
    const int whole = PacketsThroughGuard(ts);
    // Without this check the comparison would also hold if neither source opened, since both
    // counts would then be -1.
    ASSERT_GT(whole, 0);
    EXPECT_EQ(PacketsThroughGuard(list), whole);
}

TEST_F(Probe, FailedLoadClosesThePreviousFileAndKeepsItsTextAfterASuccess) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(MediaPath("mp4-h264-aac"), "mp4")) << probe.LastErrorText();
    EXPECT_EQ(probe.ForceFormat(), "mp4");
    EXPECT_TRUE(probe.OwnsContext());
    // The earlier file is given up even though the new one cannot be opened, and the forced format
    // "mp4" goes with it.
    EXPECT_FALSE(probe.LoadFile(Dir.File("gone.mp4"), ""));
    ExpectUnloaded(probe);
    ASSERT_TRUE(probe.LoadFile(MediaPath("wav-s16-mono"), ""));
    // A successful load does not clear the text of an earlier failure, nor does Close. Callers
    // must go by what LoadFile returns, not by whether the text is empty.
    EXPECT_EQ(probe.LastErrorText(), Dir.File("gone.mp4") + ": no such file or directory");
    EXPECT_EQ(probe.ForceFormat(), "");
    probe.Close();
    ExpectUnloaded(probe);
    EXPECT_EQ(probe.LastErrorText(), Dir.File("gone.mp4") + ": no such file or directory");
}

TEST_F(Probe, ContainerWithoutDeclaredSizeReportsTheSizeOnDisk) {
    TAVProbe probe;
    std::string picture = MediaPath("png-image");
    // The image demuxer reads the file itself and declares no size.
    ASSERT_TRUE(probe.LoadFile(picture, "image2")) << probe.LastErrorText();
    // Without an I/O context there is nothing to ask for a size, so the number below can only come
    // from the file on disk.
    ASSERT_EQ(probe.FormatContext()->pb, nullptr);
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(picture)));
    EXPECT_EQ(probe.VideoStreamCount(), 1);
}

TEST_F(Probe, AttachedContextStaysWithItsOwner) {
    TInputContextPtr owned = test::OpenMedia(MediaPath("avi-mpeg4-mp3"));
    ASSERT_TRUE(owned);
    // The plain pointer lets the test look at the context after the probe is gone, while owned
    // remains the one that frees it.
    AVFormatContext* context = owned.get();
    {
        TAVProbe probe;
        probe.AttachContext(context);
        EXPECT_FALSE(probe.OwnsContext());
        EXPECT_EQ(probe.StreamCount(), 2);
        EXPECT_EQ(probe.FirstVideoStreamIndex(), 0);
        EXPECT_EQ(probe.FirstAudioStreamIndex(), 1);
        // Close on an attached context only lets go of it. It is then attached again so that the
        // probe's destructor is tried as well as Close.
        probe.Close();
        ExpectUnloaded(probe);
        probe.AttachContext(context);
    } // the probe's end must not close it
    EXPECT_EQ(context->nb_streams, 2u);
}

// Damaged files never crash the probe: either a failure text, or a file whose queries work.
TEST_F(Probe, TruncatedAndCorruptedFiles) {
    for (const char* kind : {"avi-mpeg4-mp3", "mp4-h264-aac", "mpeg2-ps", "mkv-2audio-subs"}) {
        std::string source = MediaPath(kind);
        auto size = static_cast<int64_t>(fs::file_size(source));
        std::vector<std::string> damaged;
        // The cuts leave an empty file, a piece of a header, a little more than that, and half the
        // clip. The casts give the list a single type, as size is int64_t.
        for (int64_t keep : {int64_t(0), int64_t(12), int64_t(300), size / 2}) {
            damaged.push_back(Dir.File(std::string(kind) + "-cut" + std::to_string(keep)));
            testmedia::CutFile(source, damaged.back(), keep);
        }
        // Fixed seeds damage different places in each copy but the same ones on every run, so a
        // failure can be repeated.
        for (unsigned seed : {1u, 2u, 3u}) {
            damaged.push_back(Dir.File(std::string(kind) + "-flip" + std::to_string(seed)));
            testmedia::FlipBytes(source, damaged.back(), 64, seed);
        }
        for (const std::string& file : damaged) {
            SCOPED_TRACE(file);
            TAVProbe probe;
            // Which damaged files still open is left free. Those that do not must give one of the
            // known texts and leave the probe empty.
            if (!probe.LoadFile(file, "")) {
                ExpectOpenFailureText(probe.LastErrorText(), file);
                ExpectUnloaded(probe);
                continue;
            }
            TProbeFileInfo info;
            TProbeVideoInfo video;
            TProbeAudioInfo audio;
            probe.QueryFileInfo(info);
            // The range runs one past each end on purpose: with two streams it asks for -1, 0, 1
            // and 2. Each index is also tried as both video and audio, so refusals are exercised
            // along with real queries.
            for (int i = -1; i <= probe.StreamCount(); ++i) {
                probe.QueryVideoStream(i, video);
                probe.QueryAudioStream(i, audio);
            }
            EXPECT_GE(probe.FileSize(), 0);
        }
    }
}

} // namespace
} // namespace tessaly
