/*
 * Runs whole conversions of test clips and checks what video hooks, deinterlacing, filter chains
 * and previews do to the pictures. A test usually builds a session with Prepare, adds handlers or
 * late options, calls Run, then decodes the output again through CentrePixels or probes its size.
 * Raw yuv420p output makes one centre pixel enough to tell a painted picture from an untouched
 * one. Prepare replaces the session object, so handlers have to be attached after it and before
 * Run.
 */
#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The centre pixel's Y, U, V and the time (µs) of every picture of a raw YUV 4:2:0 file.
struct TPixel {
    int64_t Time;
    int Y, U, V;
};

// Decodes stream 0 only. A file that cannot be opened gives an empty list, so a loop over the
// result would then check nothing; a size assertion before it catches that.
std::vector<TPixel> CentrePixels(const std::string& file) {
    std::vector<TPixel> pixels;
    TInputContextPtr context = test::OpenMedia(file);
    if (!context)
        return pixels;
    const AVStream* stream = context->streams[0];
    const AVCodec* codec = av::avcodec_find_decoder(stream->codecpar->codec_id);
    TCodecContextPtr decoder(av::avcodec_alloc_context3(codec));
    av::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    av::avcodec_open2(decoder.get(), codec, nullptr);
    TPacketPtr packet(av::av_packet_alloc());
    TFramePtr picture(av::av_frame_alloc());
    AVFrame* frame = picture.get();
    // One packet may give no picture or several, so this reads until the decoder returns a
    // negative code, which stands for "needs more input" as well as for the end.
    auto drain = [&] {
        while (av::avcodec_receive_frame(decoder.get(), frame) >= 0) {
            const int x = frame->width / 2, y = frame->height / 2;
            // linesize is the byte distance between rows and may exceed the width, so rows are
            // stepped by it. The chroma planes have half the size both ways: in a 320x240 picture
            // the luma sample is row 120, column 160, and the chroma samples are row 60, column
            // 80.
            pixels.push_back(
                {av::av_rescale_q(frame->best_effort_timestamp, stream->time_base, TimeBaseQ),
                 frame->data[0][y * frame->linesize[0] + x],
                 frame->data[1][y / 2 * frame->linesize[1] + x / 2],
                 frame->data[2][y / 2 * frame->linesize[2] + x / 2]});
        }
    };
    while (av::av_read_frame(context.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0) {
            av::avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av::av_packet_unref(packet.get());
    }
    // A null packet starts draining; without it, pictures the decoder still holds back would be
    // missing from the count.
    av::avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return pixels;
}

// Pure red (255, 0, 0) is about Y 81, U 90, V 240 in limited-range BT.601; the margin of 2 absorbs
// rounding in the colour conversion.
bool IsRed(const TPixel& p) {
    return std::abs(p.Y - 81) <= 2 && std::abs(p.U - 90) <= 2 && std::abs(p.V - 240) <= 2;
}

class SessionHooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    // A raw-video conversion, so that pixels come back exactly.
    // A fresh session each time: a session runs once.
    void Prepare(const std::vector<std::pair<std::string, std::string>>& options,
                 const std::string& input = test::MediaPath("mp4-h264-aac")) {
        Owned = std::make_unique<TCustomFFmpeg>();
        Lines.clear();
        Session().ResetSession();
        Session().LogHandler = [this](int, const std::string& text) { Lines.push_back(text); };
        ASSERT_TRUE(Session().OpenInputFile(input)) << Session().LastErrorText();
        Session().SetOption("an", "");
        Session().SetOption("vcodec", "rawvideo");
        Session().SetOption("pix_fmt", "yuv420p");
        // The caller's options follow the fixed ones but precede OpenOutputFile, so they are in
        // place when the output is made.
        for (const auto& [name, value] : options)
            Session().SetOption(name, value);
        ASSERT_TRUE(Session().OpenOutputFile(Output)) << Session().LastErrorText();
    }

    std::string Run() {
        Session().StartRun(false);
        return Session().ErrorOccurred() ? Session().ErrorMessage() : "";
    }

    std::unique_ptr<TCustomFFmpeg> Owned = std::make_unique<TCustomFFmpeg>();
    TCustomFFmpeg& Session() { return *Owned; }

    size_t Count(const std::string& line) const {
        return size_t(std::count(Lines.begin(), Lines.end(), line));
    }

    std::vector<std::string> Lines;
    // Dir stands before Output because members are initialised in declaration order and Output
    // asks Dir for its path.
    test::TTempDir Dir;
    std::string Output = Dir.File("out.nut");
};

TEST_F(SessionHooks, PluginRunsOnlyInsideItsTimeRanges) {
    Prepare({{"vhook", std::string(DRAWBOX_HOOK) + " 0 0 320 240 ff0000"}});
    // The later range is given first, and pictures in both must still be painted. Both ends count
    // as inside: a picture at exactly 400000 is expected to be red.
    Session().Config().SetHookRanges({{1200000, 1500000}, {0, 400000}});
    ASSERT_EQ(Run(), "");
    const auto pixels = CentrePixels(Output);
    ASSERT_EQ(pixels.size(), 50u);
    for (const TPixel& p : pixels) {
        const bool inside = (p.Time <= 400000) || (p.Time >= 1200000 && p.Time <= 1500000);
        EXPECT_EQ(IsRed(p), inside) << p.Time;
    }
    EXPECT_EQ(Session().Settings().Hooks.VideoHooksActive, 0)
        << "off for good after the last range";
}

TEST_F(SessionHooks, BeforeHookStopsThePluginsForGood) {
    Prepare({{"vhook", std::string(DRAWBOX_HOOK) + " 0 0 320 240 ff0000"}});
    int calls = 0;
    // The tenth call answers haStop, and that picture is already left alone: indexes 0 to 8 are
    // red, 9 to 49 are not. The count staying at 10 shows that the handler is not asked again.
    Session().BeforeHookHandler = [&](TCustomFFmpeg&, int64_t, THookAction& action) {
        ++calls;
        action = calls == 10 ? haStop : haContinue;
    };
    ASSERT_EQ(Run(), "");
    const auto pixels = CentrePixels(Output);
    ASSERT_EQ(pixels.size(), 50u);
    EXPECT_EQ(calls, 10);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(IsRed(pixels[i]), i < 9) << i;
}

TEST_F(SessionHooks, CustomHooksPaintRaiseAndStop) {
    // One that paints every picture blue.
    Prepare({});
    int calls = 0;
    Session().CustomHookHandler = [&](TCustomFFmpeg&, TBitmap24& bitmap, int frame, int64_t, bool&,
                                      bool&) {
        EXPECT_EQ(frame, ++calls);
        bitmap.FillRect(0, 0, bitmap.Width(), bitmap.Height(), 0, 0, 255);
    };
    ASSERT_EQ(Run(), "");
    auto pixels = CentrePixels(Output);
    ASSERT_EQ(pixels.size(), 50u);
    for (const TPixel& p : pixels)
        EXPECT_GT(p.U, 200) << "blue";

    // One that raises: every picture is logged and passed on unchanged.
    Prepare({});
    int raised = 0;
    Session().CustomHookHandler = [&](TCustomFFmpeg&, TBitmap24& bitmap, int, int64_t, bool&,
                                      bool&) {
        ++raised;
        // The bitmap is painted before the throw, so the low U values below prove that a failed
        // handler's work is dropped rather than written.
        bitmap.FillRect(0, 0, bitmap.Width(), bitmap.Height(), 0, 0, 255);
        throw std::runtime_error("brush broke");
    };
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(raised, 50);
    EXPECT_EQ(Count("Error occurs OnCustomHook: brush broke"), 50u);
    for (const TPixel& p : CentrePixels(Output))
        EXPECT_LT(p.U, 200) << "unchanged";

    // One that stops at the third picture: never called again.
    Prepare({});
    int stopped = 0;
    Session().CustomHookHandler = [&](TCustomFFmpeg&, TBitmap24&, int, int64_t, bool&, bool& stop) {
        stop = ++stopped == 3;
    };
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(stopped, 3);
}

TEST_F(SessionHooks, CopiedVideoRefusesHooks) {
    struct TCase {
        std::function<void(TCustomFFmpeg&)> Arrange;
        std::string Message;
    } cases[] = {
        {[](TCustomFFmpeg& s) {
             s.CustomHookHandler = [](TCustomFFmpeg&, TBitmap24&, int, int64_t, bool&, bool&) {};
         },
         "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        {[](TCustomFFmpeg& s) {
             s.SetOption("vhook", std::string(DRAWBOX_HOOK) + " 0 0 8 8 ff0000");
         },
         "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
        {[](TCustomFFmpeg& s) { s.SetPostHooks(1); },
         "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
    };
    for (const TCase& c : cases) {
        TCustomFFmpeg session;
        session.ResetSession();
        ASSERT_TRUE(session.OpenInputFile(test::MediaPath("avi-mpeg4-mp3")));
        // The hook is arranged before the copy option, and OpenOutputFile still succeeds; the
        // clash comes out only after StartRun, through ErrorMessage.
        c.Arrange(session);
        session.SetOption("vcodec", "copy");
        ASSERT_TRUE(session.OpenOutputFile(Dir.File("copy.avi")));
        session.StartRun(false);
        EXPECT_EQ(session.ErrorMessage(), c.Message);
    }
}

TEST_F(SessionHooks, Deinterlacing) {
    Prepare({});
    ASSERT_EQ(Run(), "");
    const auto plain = CentrePixels(Output);
    Prepare({{"deinterlace", ""}});
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Count("Deinterlacing failed."), 0u);
    const auto blended = CentrePixels(Output);
    ASSERT_EQ(plain.size(), blended.size());
    size_t changed = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        changed += plain[i].Y != blended[i].Y;
    EXPECT_GT(changed, 0u) << "lines are blended with their neighbours";

    // An RGB picture is refused, logged, and passes unchanged.
    Prepare({}, test::MediaPath("png-image"));
    // Set after the output was opened, yet still honoured during the run. One picture passes
    // through, hence exactly one log line.
    Session().SetOption("deinterlace", "");
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Count("Deinterlacing failed."), 1u);
}

TEST_F(SessionHooks, FilterChains) {
    // A chain that keeps the size, with pads around it.
    Prepare({{"vfilters", "hflip,vflip"}, {"padtop", "16"}, {"padbottom", "16"}});
    ASSERT_EQ(Run(), "");
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Output, ""));
    TProbeVideoInfo video;
    probe.QueryVideoStream(-1, video);
    // The flips keep 320x240, and the pads add 16 rows above and below: 240 + 16 + 16 = 272.
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 272);
    EXPECT_EQ(CentrePixels(Output).size(), 50u);

    // Crop given after the output was made: the set-up refuses the chain.
    Prepare({{"vfilters", "hflip"}});
    Session().SetOption("croptop", "8");
    EXPECT_EQ(Run(), "Error opening filters: Cannot enable crop options and filters at the same "
                     "time.");
    // Pads given after the output, with a chain that resizes.
    Prepare({{"vfilters", "scale=160:120"}});
    Session().SetOption("padtop", "16");
    EXPECT_EQ(Run(), "Error opening filters: Cannot enable pad options and the filters which "
                     "resize frame at the same time. (crop, rotate, scale, transpose, etc.)");
    // A chain that resizes, alone: the encoder takes the chain's size.
    Prepare({{"vfilters", "scale=160:120"}});
    ASSERT_EQ(Run(), "");
    ASSERT_TRUE(probe.LoadFile(Output, ""));
    probe.QueryVideoStream(-1, video);
    EXPECT_EQ(video.Width, 160);
    EXPECT_EQ(video.Height, 120);
}

// A window back end that counts what it is asked to show.
class TCountingBackend : public TPreviewBackend {
public:
    // The window keeps no count of its own but writes to the back end, so the number outlasts the
    // window. It holds a plain reference, so the back end must outlive it.
    struct TWindow : TPreviewWindow {
        explicit TWindow(TCountingBackend& owner) : Owner(owner) {}
        void Paint(const TBitmap24&, const std::string&) override { ++Owner.Paints; }
        // With CloseAfter at 3 the window reports itself closed from the third paint on, which
        // imitates a user closing it.
        bool Closed() const override { return Owner.Paints >= Owner.CloseAfter; }
        TCountingBackend& Owner;
    };
    std::unique_ptr<TPreviewWindow> CreateWindow(int, int) override {
        return std::make_unique<TWindow>(*this);
    }
    void RunOnMainThread(const std::function<void()>& work) override { work(); }
    int Paints = 0;
    int CloseAfter = 1000;
};

TEST_F(SessionHooks, PreviewAtMostEveryInterval) {
    // No window back end: previewing switches itself off.
    Prepare({});
    Session().SetPostHooks(1);
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Session().PostHooks(), 0);

    auto backend = std::make_shared<TCountingBackend>();
    // The back end is set by a free function, not on a session, so it also serves sessions made
    // later; the nullptr at the end of the test keeps it from reaching other tests.
    SetPreviewBackend(backend);
    Prepare({});
    Session().SetPostHooks(1);
    Session().PreviewInterval = 0;
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(backend->Paints, 50) << "every picture when the interval allows";

    // The same back end serves the later runs too, so its count is set back by hand before each.
    backend->Paints = 0;
    backend->CloseAfter = 3;
    Prepare({});
    Session().SetPostHooks(1);
    Session().PreviewInterval = 0;
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(backend->Paints, 3) << "the user closed the window";
    EXPECT_EQ(Session().PostHooks(), 0);

    backend->Paints = 0;
    backend->CloseAfter = 1000;
    Prepare({});
    Session().SetPostHooks(1);
    // The first picture is shown regardless, and the interval is too long for a second one to fall
    // due.
    Session().PreviewInterval = 3600000000;
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(backend->Paints, 1) << "one preview per interval";
    SetPreviewBackend(nullptr);
}

} // namespace
} // namespace tessaly
