#include "tools/mkmedia/MediaWriter.h"

#include "tools/mkmedia/Footage.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/LibAVOwners.h"
#include "media/SwScaleHlpr.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace tessaly::testmedia {

namespace {

// ---- errors ---------------------------------------------------------------------------------

std::string ErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av::av_strerror(err, buf, sizeof(buf)) < 0)
        std::snprintf(buf, sizeof(buf), "error %d", err);
    return buf;
}

[[noreturn]] void Fail(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + ErrorText(err));
}

int Check(int ret, const std::string& what) {
    if (ret < 0)
        Fail(what, ret);
    return ret;
}

// ---- owners ---------------------------------------------------------------------------------

TFramePtr NewFrame() {
    TFramePtr frame(av::av_frame_alloc());
    if (!frame)
        throw std::runtime_error("Cannot allocate a frame");
    return frame;
}

TPacketPtr NewPacket() {
    TPacketPtr packet(av::av_packet_alloc());
    if (!packet)
        throw std::runtime_error("Cannot allocate a packet");
    return packet;
}

void SetDict(AVDictionary** dict, const char* key, const char* value) {
    Check(av::av_dict_set(dict, key, value, 0), std::string("Cannot set tag ") + key);
}

// A temporary file beside the target, removed unless committed. Its name is private to this
// process and call, so two writers of one target never write into the same file.
class TPartFile {
public:
    explicit TPartFile(std::string target) : Target(std::move(target)) {
        static std::atomic<unsigned> counter{0};
        Path = Target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;
    ~TPartFile() {
        if (!Committed) {
            std::error_code ec;
            std::filesystem::remove(Path, ec);
        }
    }
    const std::string& Name() const { return Path; }
    void Commit(bool keepExisting = false) {
        std::error_code ec;
        // A link fails on a name taken: the file in place stays, ours goes. A file system
        // without links gets the rename.
        if (keepExisting && (::link(Path.c_str(), Target.c_str()) == 0 || errno == EEXIST))
            return;
        std::filesystem::rename(Path, Target, ec);
        if (ec)
            throw std::runtime_error("Cannot rename " + Path + " to " + Target + ": " +
                                     ec.message());
        Committed = true;
    }

private:
    std::string Target;
    std::string Path;
    bool Committed = false;
};

// ---- tracks ---------------------------------------------------------------------------------

// One output stream that produces its content step by step; the writer always steps the track
// whose next timestamp is earliest, so the muxer's interleaving queue stays short.
class TTrack {
public:
    explicit TTrack(AVFormatContext* fmt) : Fmt(fmt), Packet(NewPacket()) {}
    virtual ~TTrack() = default;
    TTrack(const TTrack&) = delete;
    TTrack& operator=(const TTrack&) = delete;

    virtual bool Done() const = 0;
    virtual double NextTime() const = 0; // seconds
    virtual void Step() = 0;
    virtual void Flush() {}
    // After the header: the muxer may have changed the stream's time base.
    virtual void Start() {}

protected:
    void Write(AVPacket* packet) {
        // The muxer takes the packet's reference and leaves it blank.
        Check(av::av_interleaved_write_frame(Fmt, packet),
              "Cannot write a packet of stream " + std::to_string(packet->stream_index));
    }

    AVStream* NewStream() {
        AVStream* st = av::avformat_new_stream(Fmt, nullptr);
        if (!st)
            throw std::runtime_error("Cannot add a stream to the output");
        return st;
    }

    AVFormatContext* Fmt;
    AVStream* Stream = nullptr;
    TPacketPtr Packet;
};

// A track fed through an encoder.
class TEncodedTrack : public TTrack {
public:
    using TOptions = std::vector<std::pair<std::string, std::string>>;

    TEncodedTrack(AVFormatContext* fmt, const char* encoderName) : TTrack(fmt) {
        Codec = av::avcodec_find_encoder_by_name(encoderName);
        if (!Codec)
            throw std::runtime_error(std::string("Encoder ") + encoderName + " is not available");
        NewEncoder();
    }

    void Flush() override {
        if (Flushed)
            return;
        Flushed = true;
        Encode(nullptr);
    }

protected:
    // A fresh, unopened encoder in place of the current one.
    void NewEncoder() {
        Ctx.reset(av::avcodec_alloc_context3(Codec));
        if (!Ctx)
            throw std::runtime_error(std::string("Cannot allocate an encoder for ") + Codec->name);
        if (Fmt->oformat->flags & AVFMT_GLOBALHEADER)
            Ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    // Opens the encoder and, for the track's first encoder, publishes its parameters on a new
    // stream; later encoders write into that stream as it is.
    void Open(const TOptions& options) {
        for (const auto& [name, value] : options)
            Check(av::av_opt_set(Ctx.get(), name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN),
                  "Cannot set " + name + " of encoder " + Codec->name);
        Check(av::avcodec_open2(Ctx.get(), Codec, nullptr),
              std::string("Cannot open encoder ") + Codec->name);
        if (Stream)
            return;
        Stream = NewStream();
        Stream->time_base = Ctx->time_base;
        Check(av::avcodec_parameters_from_context(Stream->codecpar, Ctx.get()),
              std::string("Cannot copy the parameters of encoder ") + Codec->name);
    }

    void Encode(const AVFrame* frame) {
        Check(av::avcodec_send_frame(Ctx.get(), frame),
              std::string("Cannot send a frame to encoder ") + Codec->name);
        for (;;) {
            int ret = av::avcodec_receive_packet(Ctx.get(), Packet.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            Check(ret, std::string("Encoder ") + Codec->name + " failed");
            Packet->stream_index = Stream->index;
            av::av_packet_rescale_ts(Packet.get(), Ctx->time_base, Stream->time_base);
            Write(Packet.get());
        }
    }

    const AVCodec* Codec = nullptr;
    TCodecContextPtr Ctx;
    bool Flushed = false;
};

// What the pictures show.
enum class TDrawing {
    // A diagonal gradient that scrolls, with a bright box moving across it.
    Moving,
    // The first picture of Moving, over and over: encoders make tiny frames of it.
    Still,
    // Dark, with a bright block over the top-left quarter and a dim box moving below it: the
    // orientation shows, the block stays the only bright area.
    Marker,
    // One luma level (FlatLuma), neutral chroma.
    Flat,
    // Moving, with the left quarter black (Y 0) and the right quarter white (Y 255): a range
    // conversion on the way moves them.
    RangeEdges,
    // Filmed material as encoders and decoders meet it (TFootage): texture, a pan, motion,
    // grain and cuts.
    Footage,
};

struct TVideoSpec {
    const char* Encoder;
    int Width;
    int Height;
    int Fps;
    AVRational Sar{0, 1};
    TEncodedTrack::TOptions Options = {};
    // Frames from the middle on are stamped this many frames later: a broken timeline.
    std::int64_t GapFrames = 0;
    // The encoder's format; AV_PIX_FMT_NONE takes its 4:2:0 one, or else its first.
    AVPixelFormat PixelFormat = AV_PIX_FMT_NONE;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    // A still that stands for the whole file (a cover): players show it, converters skip it.
    bool AttachedPicture = false;
    // Each picture's two fields show two moments, top field first, and are flagged so.
    bool Interlaced = false;
    // Frames last 40 and 20 ms by turns, stamped in milliseconds: a variable rate.
    bool VariableRate = false;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
    TDrawing Drawing = TDrawing::Moving;
    int FlatLuma = 30;
    // The top quarter of the rows is flat luma 24 + 8 * (frame number % 26): which source frame
    // a picture shows survives lossy coding and scaling.
    bool IndexBand = false;
    // Non-null: frame i is stamped Stamps(i) in StampBase. Fps then only sets the key frame
    // interval and the rate the stream declares.
    std::function<std::int64_t(std::int64_t)> Stamps = nullptr;
    AVRational StampBase{1, 1000};
    // Non-zero: a display matrix on the stream that av_display_rotation_get reads back as this
    // angle (-90: players turn the pictures a quarter clockwise).
    double DisplayAngle = 0;
    // HDR10 mastering display and content light levels as stream side data (AddHdr10SideData).
    bool Hdr10SideData = false;
    // At Fps * 1000/1001, as NTSC cameras and TV record (29.97, 59.94).
    bool Ntsc = false;
    // The container's tag for the codec; 0 lets the muxer choose.
    unsigned CodecTag = 0;
};

// HDR10 levels of a grading monitor: Display P3 primaries, D65 white, 0.0001 to 1000 cd/m²,
// MaxCLL 1000, MaxFALL 400. The same numbers in x265's units go into the bitstream.
constexpr const char* Hdr10X265Params =
    "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
    "max-cll=1000,400";

void AddHdr10SideData(AVStream* stream) {
    auto* display = reinterpret_cast<AVMasteringDisplayMetadata*>(av::av_stream_new_side_data(
        stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    auto* light = reinterpret_cast<AVContentLightMetadata*>(av::av_stream_new_side_data(
        stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    if (!display || !light)
        throw std::runtime_error("Cannot add HDR metadata to a stream");
    *display = AVMasteringDisplayMetadata{};
    const AVRational primaries[3][2] = {{{34000, 50000}, {16000, 50000}}, // red
                                        {{13250, 50000}, {34500, 50000}}, // green
                                        {{7500, 50000}, {3000, 50000}}};  // blue
    for (int c = 0; c < 3; ++c)
        for (int xy = 0; xy < 2; ++xy)
            display->display_primaries[c][xy] = primaries[c][xy];
    display->white_point[0] = AVRational{15635, 50000};
    display->white_point[1] = AVRational{16450, 50000};
    display->min_luminance = AVRational{1, 10000};
    display->max_luminance = AVRational{1000, 1};
    display->has_primaries = 1;
    display->has_luminance = 1;
    light->MaxCLL = 1000;
    light->MaxFALL = 400;
}

// x265's thread pool moves its workers onto every core of the NUMA node, out of the cores the
// process was given (taskset, a cpuset): puts every thread back on the calling thread's cores.
void KeepThreadsOnOwnCores() {
    cpu_set_t own;
    if (sched_getaffinity(0, sizeof own, &own) != 0)
        return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; }))
            sched_setaffinity(std::stoi(name), sizeof own, &own);
    }
}

class TVideoTrack : public TEncodedTrack {
public:
    TVideoTrack(AVFormatContext* fmt, const TVideoSpec& wanted, std::int64_t frames)
        : TEncodedTrack(fmt, wanted.Encoder), Frames(frames), Gap(wanted.GapFrames),
          Interlaced(wanted.Interlaced), VariableRate(wanted.VariableRate), Drawing(wanted.Drawing),
          FlatLuma(wanted.FlatLuma), IndexBand(wanted.IndexBand), Stamps(wanted.Stamps) {
        if (Drawing == TDrawing::Footage)
            Scenes = std::make_unique<TFootage>(wanted.Width, wanted.Height);
        Ctx->width = wanted.Width;
        Ctx->height = wanted.Height;
        Ctx->time_base = Stamps         ? wanted.StampBase
                         : VariableRate ? AVRational{1, 1000}
                         : wanted.Ntsc  ? AVRational{1001, wanted.Fps * 1000}
                                        : AVRational{1, wanted.Fps};
        Ctx->framerate = VariableRate  ? AVRational{100, 3}
                         : wanted.Ntsc ? AVRational{wanted.Fps * 1000, 1001}
                                       : AVRational{wanted.Fps, 1};
        Ctx->color_primaries = wanted.Primaries;
        Ctx->color_trc = wanted.Transfer;
        Ctx->colorspace = wanted.Space;
        if (Interlaced) {
            Ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            Ctx->field_order = AV_FIELD_TT;
        }
        Ctx->gop_size = wanted.Fps; // a key frame every second, for seeking and cutting
        Ctx->sample_aspect_ratio = wanted.Sar;
        Ctx->color_range = wanted.Range;
        Ctx->pix_fmt = ChoosePixelFormat(wanted.PixelFormat);
        Open(wanted.Options);
        Stream->avg_frame_rate = Ctx->framerate;
        Stream->sample_aspect_ratio = wanted.Sar;
        if (wanted.AttachedPicture)
            Stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
        if (wanted.CodecTag)
            Stream->codecpar->codec_tag = wanted.CodecTag;
        if (wanted.DisplayAngle != 0) {
            auto* matrix = reinterpret_cast<std::int32_t*>(av::av_stream_new_side_data(
                Stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (!matrix)
                throw std::runtime_error("Cannot add a display matrix to a stream");
            av::av_display_rotation_set(matrix, wanted.DisplayAngle);
            // The mp4 muxer stores the matrix as it is, while its demuxer reads the stored one
            // back transposed (as other players read it): hand the muxer the transpose.
            if (std::strcmp(Fmt->oformat->name, "mp4") == 0 ||
                std::strcmp(Fmt->oformat->name, "mov") == 0) {
                std::swap(matrix[1], matrix[3]);
                std::swap(matrix[2], matrix[6]);
                std::swap(matrix[5], matrix[7]);
            }
        }
        if (wanted.Hdr10SideData)
            AddHdr10SideData(Stream);

        Picture = AllocPicture(AV_PIX_FMT_YUV420P);
        if (Interlaced)
            Later = AllocPicture(AV_PIX_FMT_YUV420P);
        if (Ctx->pix_fmt != AV_PIX_FMT_YUV420P) {
            Converted = AllocPicture(Ctx->pix_fmt);
            Scaler.reset(av::sws_getContext(wanted.Width, wanted.Height, AV_PIX_FMT_YUV420P,
                                            wanted.Width, wanted.Height, Ctx->pix_fmt, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr));
            if (!Scaler)
                throw std::runtime_error(std::string("Cannot convert pictures to ") +
                                         av::av_get_pix_fmt_name(Ctx->pix_fmt));
        }
    }

    bool Done() const override { return Index >= Frames; }
    double NextTime() const override { return double(Stamp(Index)) * av_q2d(Ctx->time_base); }

    void Step() override {
        Check(av::av_frame_make_writable(Picture.get()), "Cannot write into a picture");
        if (Interlaced) {
            // The bottom field is half a frame later: moving edges comb.
            Draw(Picture.get(), 2 * Index);
            Draw(Later.get(), 2 * Index + 1);
            for (int p = 0; p < 3; ++p) {
                const int rows = p ? AV_CEIL_RSHIFT(Ctx->height, 1) : Ctx->height;
                const int bytes = p ? AV_CEIL_RSHIFT(Ctx->width, 1) : Ctx->width;
                for (int y = 1; y < rows; y += 2)
                    std::memcpy(Picture->data[p] + std::ptrdiff_t(y) * Picture->linesize[p],
                                Later->data[p] + std::ptrdiff_t(y) * Later->linesize[p],
                                size_t(bytes));
            }
            Picture->interlaced_frame = 1;
            Picture->top_field_first = 1;
        } else {
            Draw(Picture.get(), Index);
        }
        if (IndexBand)
            DrawIndexBand(Picture.get(), Index);
        AVFrame* frame = Picture.get();
        if (Scaler) {
            Check(av::av_frame_make_writable(Converted.get()), "Cannot write into a picture");
            Check(av::sws_scale(Scaler.get(), Picture->data, Picture->linesize, 0, Ctx->height,
                                Converted->data, Converted->linesize),
                  "Cannot convert a picture");
            frame = Converted.get();
        }
        if (Scenes)
            TFootage::AddGrain(frame, Index);
        frame->interlaced_frame = Picture->interlaced_frame;
        frame->top_field_first = Picture->top_field_first;
        frame->pts = Stamp(Index);
        ++Index;
        Encode(frame);
        // Its workers start in the background: put back whichever started since.
        if (std::strcmp(Codec->name, "libx265") == 0)
            KeepThreadsOnOwnCores();
    }

private:
    // The frame's time in the encoder's time base.
    std::int64_t Stamp(std::int64_t index) const {
        if (Stamps)
            return Stamps(index);
        if (VariableRate)
            return index / 2 * 60 + index % 2 * 40;
        return index >= Frames / 2 ? index + Gap : index;
    }

    AVPixelFormat ChoosePixelFormat(AVPixelFormat wanted) const {
        if (wanted != AV_PIX_FMT_NONE) {
            if (!Codec->pix_fmts)
                return wanted; // an encoder without a list says so when opened
            for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                if (*p == wanted)
                    return wanted;
            throw std::runtime_error(std::string("Encoder ") + Codec->name + " does not take " +
                                     av::av_get_pix_fmt_name(wanted));
        }
        if (!Codec->pix_fmts)
            return AV_PIX_FMT_YUV420P;
        for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == AV_PIX_FMT_YUV420P)
                return *p;
        return Codec->pix_fmts[0];
    }

    TFramePtr AllocPicture(AVPixelFormat format) const {
        TFramePtr frame = NewFrame();
        frame->format = format;
        frame->width = Ctx->width;
        frame->height = Ctx->height;
        Check(av::av_frame_get_buffer(frame.get(), 0), "Cannot allocate a picture");
        return frame;
    }

    void Draw(AVFrame* f, std::int64_t index) const {
        switch (Drawing) {
        case TDrawing::Moving:
            DrawMoving(f, index);
            break;
        case TDrawing::Still:
            DrawMoving(f, 0);
            break;
        case TDrawing::Marker:
            DrawMarker(f, index);
            break;
        case TDrawing::Flat:
            FillBlock(f, 0, 0, f->width, f->height, FlatLuma);
            break;
        case TDrawing::RangeEdges:
            DrawMoving(f, index);
            FillBlock(f, 0, 0, f->width / 4, f->height, 0);
            FillBlock(f, f->width - f->width / 4, 0, f->width / 4, f->height, 255);
            break;
        case TDrawing::Footage:
            // Interlaced pictures are drawn a field at a time.
            Scenes->Draw(f, double(index) / ((Interlaced ? 2 : 1) * av_q2d(Ctx->framerate)));
            break;
        }
    }

    // Luma 0..255 over the block, neutral chroma over every chroma sample it touches. Chroma
    // sides round up, so odd sizes are covered to the edge.
    static void FillBlock(AVFrame* f, int x0, int y0, int w, int h, int luma) {
        if (w <= 0 || h <= 0)
            return;
        for (int y = y0; y < y0 + h; ++y)
            std::memset(f->data[0] + std::ptrdiff_t(y) * f->linesize[0] + x0, luma, size_t(w));
        const int cx0 = x0 >> 1, cy0 = y0 >> 1;
        const int cw = AV_CEIL_RSHIFT(x0 + w, 1) - cx0, ch = AV_CEIL_RSHIFT(y0 + h, 1) - cy0;
        for (int p = 1; p < 3; ++p)
            for (int y = cy0; y < cy0 + ch; ++y)
                std::memset(f->data[p] + std::ptrdiff_t(y) * f->linesize[p] + cx0, 128, size_t(cw));
    }

    static void DrawIndexBand(AVFrame* f, std::int64_t index) {
        FillBlock(f, 0, 0, f->width, f->height / 4, static_cast<int>(24 + 8 * (index % 26)));
    }

    static void DrawMarker(AVFrame* f, std::int64_t index) {
        const int w = f->width, h = f->height;
        FillBlock(f, 0, 0, w, h, 60);
        FillBlock(f, 0, 0, w / 4, h / 4, 235);
        const int box = std::max(2, h / 6) & ~1;
        const int travel = std::max(1, w - box);
        FillBlock(f, static_cast<int>((index * 4) % travel) & ~1, std::min(h - box, h * 2 / 3),
                  std::min(box, w), box, 120);
    }

    // A diagonal gradient that scrolls, with a bright box that moves across it: every frame
    // differs, so encoders and comparisons see real motion.
    static void DrawMoving(AVFrame* f, std::int64_t index) {
        const int w = f->width, h = f->height;
        const int cw = AV_CEIL_RSHIFT(w, 1), ch = AV_CEIL_RSHIFT(h, 1);
        const int shift = static_cast<int>(index * 3);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            for (int x = 0; x < w; ++x)
                row[x] = static_cast<std::uint8_t>(16 + ((x * 128 / w + y * 96 / h + shift) % 200));
        }
        for (int y = 0; y < ch; ++y) {
            std::uint8_t* u = f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1];
            std::uint8_t* v = f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2];
            for (int x = 0; x < cw; ++x) {
                u[x] = static_cast<std::uint8_t>(64 + (x * 128 / cw));
                v[x] = static_cast<std::uint8_t>(64 + ((y * 128 / ch + shift) % 128));
            }
        }
        const int box = std::max(2, h / 4) & ~1;
        const int travelX = std::max(1, w - box), travelY = std::max(1, h - box);
        const int bx = static_cast<int>((index * 6) % travelX) & ~1;
        const int by = static_cast<int>((index * 4) % travelY) & ~1;
        for (int y = by; y < std::min(h, by + box); ++y)
            std::memset(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0] + bx, 235,
                        std::min(box, w - bx));
        for (int y = by / 2; y < std::min(ch, (by + box) / 2); ++y) {
            std::memset(f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1] + bx / 2, 90,
                        std::min(box / 2, cw - bx / 2));
            std::memset(f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2] + bx / 2, 200,
                        std::min(box / 2, cw - bx / 2));
        }
    }

    std::int64_t Frames;
    std::int64_t Gap;
    bool Interlaced;
    bool VariableRate;
    TDrawing Drawing;
    int FlatLuma;
    bool IndexBand;
    std::function<std::int64_t(std::int64_t)> Stamps;
    std::int64_t Index = 0;
    TFramePtr Picture;
    TFramePtr Later; // the bottom field's moment
    TFramePtr Converted;
    TSwsContextPtr Scaler;
    std::unique_ptr<TFootage> Scenes; // with TDrawing::Footage
};

struct TAudioSpec {
    const char* Encoder;
    int SampleRate;
    int Channels;
    const char* Language = nullptr;
    const char* Title = nullptr;
    // Non-zero: from the middle on, a fresh encoder with this many channels writes on into the
    // same stream, whose parameters keep telling the first layout (as broadcasts do).
    int LaterChannels = 0;
    double ToneHz = 440.0;
    // Seconds of the clip before the sound's first sample; the sound still ends with the clip.
    double StartTime = 0;
    // Frames that start within [HoleFrom, HoleFrom + HoleLength) s are left out (a damaged
    // region); the rest keep their times.
    double HoleFrom = 0, HoleLength = 0;
    // Non-zero: the encoder's bit rate, bits a second.
    std::int64_t BitRate = 0;
    // Chords over a hiss (FootageSound) rather than the tone.
    bool Music = false;
};

class TAudioTrack : public TEncodedTrack {
public:
    TAudioTrack(AVFormatContext* fmt, const TAudioSpec& wanted, double duration)
        : TEncodedTrack(fmt, wanted.Encoder),
          TotalSamples(std::max<std::int64_t>(
              1, std::llround((duration - wanted.StartTime) * wanted.SampleRate))),
          LaterChannels(wanted.LaterChannels), ToneHz(wanted.ToneHz), BitRate(wanted.BitRate),
          Music(wanted.Music), Offset(std::llround(wanted.StartTime * wanted.SampleRate)),
          HoleFrom(std::llround(wanted.HoleFrom * wanted.SampleRate)),
          HoleEnd(HoleFrom + std::llround(wanted.HoleLength * wanted.SampleRate)) {
        CheckSampleRate(wanted.SampleRate);
        OpenEncoder(wanted.SampleRate, wanted.Channels);
        if (wanted.Language)
            SetDict(&Stream->metadata, "language", wanted.Language);
        if (wanted.Title)
            SetDict(&Stream->metadata, "title", wanted.Title);
        // On a whole frame, so both encoders only ever see full frames.
        if (LaterChannels > 0)
            SwitchAt = std::max<std::int64_t>(1, TotalSamples / 2 / FrameSize) * FrameSize;
    }

    bool Done() const override { return Written >= TotalSamples; }
    double NextTime() const override {
        return static_cast<double>(Offset + Written) / static_cast<double>(Ctx->sample_rate);
    }

    void Step() override {
        if (SwitchAt > 0 && Written >= SwitchAt) {
            SwitchAt = 0;
            Encode(nullptr); // drains the first encoder before the second one starts
            NewEncoder();
            OpenEncoder(Stream->codecpar->sample_rate, LaterChannels);
        }
        Samples->nb_samples = FrameSize;
        Check(av::av_frame_make_writable(Samples.get()), "Cannot write into an audio frame");
        int count = FrameSize;
        if (ShortLastFrame)
            count = static_cast<int>(std::min<std::int64_t>(FrameSize, TotalSamples - Written));
        Samples->nb_samples = count;
        Fill(count);
        Samples->pts = Offset + Written;
        Written += count;
        if (Samples->pts >= HoleFrom && Samples->pts < HoleEnd)
            return;
        Encode(Samples.get());
    }

private:
    void OpenEncoder(int sampleRate, int channels) {
        Ctx->sample_fmt = Codec->sample_fmts ? Codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        Ctx->sample_rate = sampleRate;
        Ctx->time_base = AVRational{1, sampleRate};
        av::av_channel_layout_default(&Ctx->ch_layout, channels);
        if (BitRate > 0)
            Ctx->bit_rate = BitRate;
        Open({});

        const bool variable = (Codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
        FrameSize = (variable || Ctx->frame_size <= 0) ? 1024 : Ctx->frame_size;
        // Encoders without these capabilities need every frame full, the last one too.
        ShortLastFrame = variable || (Codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

        Samples = NewFrame();
        Samples->format = Ctx->sample_fmt;
        Samples->sample_rate = Ctx->sample_rate;
        Samples->nb_samples = FrameSize;
        Check(av::av_channel_layout_copy(&Samples->ch_layout, &Ctx->ch_layout),
              "Cannot copy a channel layout");
        Check(av::av_frame_get_buffer(Samples.get(), 0), "Cannot allocate an audio frame");
    }

    void CheckSampleRate(int rate) const {
        if (!Codec->supported_samplerates)
            return;
        for (const int* r = Codec->supported_samplerates; *r; ++r)
            if (*r == rate)
                return;
        throw std::runtime_error("Encoder " + std::string(Codec->name) + " does not take " +
                                 std::to_string(rate) + " Hz");
    }

    // A sine (440 Hz unless told) at half scale in whatever sample format the encoder takes.
    void Fill(int count) {
        const AVSampleFormat format = Ctx->sample_fmt;
        const int channels = Ctx->ch_layout.nb_channels;
        const bool planar = av::av_sample_fmt_is_planar(format) != 0;
        const int bytes = av::av_get_bytes_per_sample(format);
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(Written + i) / Ctx->sample_rate;
            const double value = 0.5 * std::sin(2.0 * std::numbers::pi * ToneHz * t);
            for (int c = 0; c < channels; ++c) {
                std::uint8_t* dst = planar ? Samples->extended_data[c] + i * bytes
                                           : Samples->extended_data[0] + (i * channels + c) * bytes;
                Store(dst, format, Music ? FootageSound(t, Written + i, c, channels) : value);
            }
        }
    }

    static void Store(std::uint8_t* dst, AVSampleFormat format, double value) {
        switch (PackedFormat(format)) {
        case AV_SAMPLE_FMT_U8: {
            const auto v = static_cast<std::uint8_t>(std::lround(128.0 + value * 127.0));
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case AV_SAMPLE_FMT_S16: {
            const auto v = static_cast<std::int16_t>(std::lround(value * 32767.0));
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            const auto v = static_cast<std::int32_t>(std::lround(value * 2147483647.0));
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case AV_SAMPLE_FMT_S64: {
            const auto v = static_cast<std::int64_t>(std::llround(value * 9.2e18));
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            const auto v = static_cast<float>(value);
            std::memcpy(dst, &v, sizeof v);
            break;
        }
        case AV_SAMPLE_FMT_DBL:
            std::memcpy(dst, &value, sizeof value);
            break;
        default:
            throw std::runtime_error(std::string("Unsupported sample format ") +
                                     av::av_get_sample_fmt_name(format));
        }
    }

    // The packed twin of a planar format (the library has an exported call for this).
    static AVSampleFormat PackedFormat(AVSampleFormat format) {
        switch (format) {
        case AV_SAMPLE_FMT_U8P:
            return AV_SAMPLE_FMT_U8;
        case AV_SAMPLE_FMT_S16P:
            return AV_SAMPLE_FMT_S16;
        case AV_SAMPLE_FMT_S32P:
            return AV_SAMPLE_FMT_S32;
        case AV_SAMPLE_FMT_S64P:
            return AV_SAMPLE_FMT_S64;
        case AV_SAMPLE_FMT_FLTP:
            return AV_SAMPLE_FMT_FLT;
        case AV_SAMPLE_FMT_DBLP:
            return AV_SAMPLE_FMT_DBL;
        default:
            return format;
        }
    }

    std::int64_t TotalSamples;
    int LaterChannels;
    double ToneHz;
    std::int64_t BitRate;
    bool Music;
    std::int64_t Offset; // the first sample's time, in samples
    std::int64_t HoleFrom, HoleEnd;
    std::int64_t SwitchAt = 0; // 0: no switch ahead
    std::int64_t Written = 0;
    int FrameSize = 1024;
    bool ShortLastFrame = true;
    TFramePtr Samples;
};

// Packets written without an encoder: each holds its payload as is.
class TRawTrack : public TTrack {
public:
    TRawTrack(AVFormatContext* fmt, AVMediaType type, AVCodecID codec, AVRational timeBase)
        : TTrack(fmt), TimeBase(timeBase) {
        Stream = NewStream();
        Stream->codecpar->codec_type = type;
        Stream->codecpar->codec_id = codec;
        Stream->time_base = timeBase;
    }

protected:
    // start and duration in this track's own time base.
    void WriteRaw(const std::string& payload, std::int64_t start, std::int64_t duration) {
        Check(av::av_new_packet(Packet.get(), static_cast<int>(payload.size())),
              "Cannot allocate a packet");
        std::memcpy(Packet->data, payload.data(), payload.size());
        Packet->stream_index = Stream->index;
        Packet->pts = Packet->dts = start;
        Packet->duration = duration;
        Packet->flags |= AV_PKT_FLAG_KEY;
        av::av_packet_rescale_ts(Packet.get(), TimeBase, Stream->time_base);
        Write(Packet.get());
    }

    AVRational TimeBase;
};

class TSubtitleTrack : public TRawTrack {
public:
    TSubtitleTrack(AVFormatContext* fmt, double duration)
        : TRawTrack(fmt, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, AVRational{1, 1000}) {
        SetDict(&Stream->metadata, "language", "eng");
        // A cue every 600 ms, each shown for 500 ms, all inside the clip.
        const auto end = static_cast<std::int64_t>(duration * 1000.0);
        for (std::int64_t start = 100; start + 500 <= end; start += 600)
            Cues.push_back(start);
        if (Cues.empty())
            Cues.push_back(0);
        CueLength = std::min<std::int64_t>(500, std::max<std::int64_t>(1, end));
    }

    bool Done() const override { return Index >= Cues.size(); }
    double NextTime() const override { return static_cast<double>(Cues[Index]) / 1000.0; }
    void Step() override {
        WriteRaw("Tessaly cue " + std::to_string(Index + 1), Cues[Index], CueLength);
        ++Index;
    }

private:
    std::vector<std::int64_t> Cues;
    std::int64_t CueLength = 500;
    std::size_t Index = 0;
};

// KLV metadata packets (SMPTE 336M): a 16-byte universal key, a BER length and a value.
class TKlvTrack : public TRawTrack {
public:
    static constexpr int Rate = 10; // packets per second

    TKlvTrack(AVFormatContext* fmt, double duration)
        : TRawTrack(fmt, AVMEDIA_TYPE_DATA, AV_CODEC_ID_SMPTE_KLV, AVRational{1, 90000}),
          Count(std::max<std::int64_t>(1, std::llround(duration * Rate))) {
        Stream->codecpar->profile = FF_PROFILE_KLVA_ASYNC;
    }

    bool Done() const override { return Index >= Count; }
    double NextTime() const override { return static_cast<double>(Index) / Rate; }
    void Step() override {
        static const unsigned char key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01,
                                              0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};
        // Local set: tag 2 (time stamp, 8 bytes, microseconds) and tag 3 (a short text).
        const std::uint64_t micros = static_cast<std::uint64_t>(Index) * 1000000 / Rate;
        const std::string text = "Tessaly " + std::to_string(Index);
        std::string value;
        value += '\x02';
        value += '\x08';
        for (int shift = 56; shift >= 0; shift -= 8)
            value += static_cast<char>((micros >> shift) & 0xFF);
        value += '\x03';
        value += static_cast<char>(text.size());
        value += text;
        std::string payload(reinterpret_cast<const char*>(key), sizeof key);
        payload += static_cast<char>(value.size()); // short BER form: under 128 bytes
        payload += value;
        const std::int64_t tick = 90000 / Rate;
        WriteRaw(payload, Index * tick, tick);
        ++Index;
    }

private:
    std::int64_t Count;
    std::int64_t Index = 0;
};

// ---- kinds ----------------------------------------------------------------------------------

struct TResolved {
    double Duration;
    int Width;
    int Height;
    int Fps;
};

using TTracks = std::vector<std::unique_ptr<TTrack>>;

struct TKind {
    const char* Name;
    const char* Muxer;
    bool Tags;
    int Width; // 0: no pictures
    int Height;
    int Fps;
    std::function<void(AVFormatContext*, const TResolved&, TTracks&)> AddTracks;
    std::vector<std::pair<std::string, std::string>> MuxerOptions = {};
    // The picture size is the point of the kind (odd or tiny sides): it cannot be changed, and
    // escapes the even-sides rule.
    bool FixedSize = false;
};

std::int64_t FrameCount(const TResolved& r) {
    return std::max<std::int64_t>(1, std::llround(r.Duration * r.Fps));
}

template <class T, class... A> void Add(TTracks& tracks, A&&... args) {
    tracks.push_back(std::make_unique<T>(std::forward<A>(args)...));
}

// An album cover: one JPEG, the picture stream's only packet, which audio muxers turn into a
// tag (ID3 APIC, MP4 covr) rather than a track. Its size is fixed, as real covers' are.
void AddCover(AVFormatContext* f, TTracks& t) {
    TVideoSpec cover{"mjpeg", 200, 200, 1};
    // mjpeg takes plain yuv420p when told it is full range; the deprecated yuvj formats would
    // make the scaler warn.
    cover.Range = AVCOL_RANGE_JPEG;
    cover.AttachedPicture = true;
    Add<TVideoTrack>(t, f, cover, 1);
}

TVideoSpec X264(const TResolved& r, const char* preset = "ultrafast") {
    return TVideoSpec{"libx264", r.Width, r.Height, r.Fps, {0, 1}, {{"preset", preset}}};
}

// X264 with the index band: which source picture an output shows can be read back.
TVideoSpec IndexedX264(const TResolved& r) {
    TVideoSpec video = X264(r);
    video.IndexBand = true;
    return video;
}

// Stored as drawn, shown turned by the display matrix.
TVideoSpec Rotated(const TResolved& r, double angle) {
    TVideoSpec video = X264(r);
    video.Drawing = TDrawing::Marker;
    video.DisplayAngle = angle;
    return video;
}

// Bits a second at bitsPerPixel for each picture's each pixel, never under 16 kbit/s.
std::string BitRate(const TResolved& r, double bitsPerPixel) {
    return std::to_string(
        std::max<long long>(16000, std::llround(bitsPerPixel * r.Width * r.Height * r.Fps)));
}

// Filmed-like pictures in limited range through the encoder with these options.
TVideoSpec Filmed(const char* encoder, const TResolved& r, AVRational sar,
                  TEncodedTrack::TOptions options) {
    TVideoSpec video{encoder, r.Width, r.Height, r.Fps, sar, std::move(options)};
    video.Drawing = TDrawing::Footage;
    video.Range = AVCOL_RANGE_MPEG;
    return video;
}

// Rate control as files made for playing have it: an average, peaks and the player's buffer,
// in bits for each pixel of a picture.
TEncodedTrack::TOptions Rates(const TResolved& r, double average, double peak, double buffer) {
    return {
        {"b", BitRate(r, average)}, {"maxrate", BitRate(r, peak)}, {"bufsize", BitRate(r, buffer)}};
}

// Flagged as HD cameras and phones flag it (DVDs mostly say nothing).
void Bt709(TVideoSpec& video) {
    video.Primaries = AVCOL_PRI_BT709;
    video.Transfer = AVCOL_TRC_BT709;
    video.Space = AVCOL_SPC_BT709;
}

// Stereo music at the given rate.
TAudioSpec Music(const char* encoder, int sampleRate, std::int64_t bitRate) {
    TAudioSpec audio{encoder, sampleRate, 2};
    audio.BitRate = bitRate;
    audio.Music = true;
    return audio;
}

// A service of the transport stream over the given streams.
void AddProgram(AVFormatContext* f, int id, const char* name, std::initializer_list<int> streams) {
    AVProgram* program = av::av_new_program(f, id);
    if (!program)
        throw std::runtime_error("Cannot add program " + std::to_string(id));
    SetDict(&program->metadata, "service_name", name);
    SetDict(&program->metadata, "service_provider", "Tessaly");
    for (int index : streams)
        av::av_program_add_stream_index(f, id, static_cast<unsigned>(index));
}

// Chapters every second, titled "Chapter N", in milliseconds.
void AddChapters(AVFormatContext* f, double duration) {
    const int count = std::max(1, int(duration));
    f->chapters = static_cast<AVChapter**>(av::av_mallocz(sizeof(AVChapter*) * size_t(count)));
    if (!f->chapters)
        throw std::runtime_error("Cannot add chapters");
    for (int i = 0; i < count; ++i) {
        auto* chapter = static_cast<AVChapter*>(av::av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            throw std::runtime_error("Cannot add a chapter");
        f->chapters[f->nb_chapters++] = chapter;
        chapter->id = i + 1;
        chapter->time_base = {1, 1000};
        chapter->start = i * 1000;
        chapter->end = i + 1 == count ? std::int64_t(duration * 1000) : (i + 1) * 1000;
        SetDict(&chapter->metadata, "title", ("Chapter " + std::to_string(i + 1)).c_str());
    }
}

// A file attached to the container, as Matroska carries fonts for its subtitles.
void AddAttachment(AVFormatContext* f, const char* name, const char* mime, int size) {
    AVStream* stream = av::avformat_new_stream(f, nullptr);
    if (!stream)
        throw std::runtime_error("Cannot add an attachment");
    stream->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    stream->codecpar->codec_id = AV_CODEC_ID_TTF;
    stream->codecpar->extradata =
        static_cast<std::uint8_t*>(av::av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata)
        throw std::runtime_error("Cannot add an attachment");
    stream->codecpar->extradata_size = size;
    SetDict(&stream->metadata, "filename", name);
    SetDict(&stream->metadata, "mimetype", mime);
}

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        {"avi-mpeg4-mp3", "avi", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg4", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"libmp3lame", 44100, 2}, r.Duration);
         }},
        {"mp4-h264-aac", "mp4", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(
                 t, f,
                 TVideoSpec{"libx264", r.Width, r.Height, r.Fps, {0, 1}, {{"preset", "ultrafast"}}},
                 FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        {"mpeg2-ps", "vob", false, 720, 576, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             // DVD-like rates: the program stream's multiplex rate follows from them.
             Add<TVideoTrack>(
                 t, f,
                 TVideoSpec{"mpeg2video",
                            r.Width,
                            r.Height,
                            r.Fps,
                            {16, 15},
                            {{"b", "4000000"}, {"maxrate", "8000000"}, {"bufsize", "1835008"}}},
                 FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"mp2", 48000, 2}, r.Duration);
         }},
        {"wav-s16-mono", "wav", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TAudioTrack>(t, f, TAudioSpec{"pcm_s16le", 22050, 1}, r.Duration);
         }},
        {"wav-u8", "wav", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TAudioTrack>(t, f, TAudioSpec{"pcm_u8", 11025, 1}, r.Duration);
         }},
        {"mkv-2audio-subs", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg4", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"libvorbis", 44100, 2, "eng"}, r.Duration);
             Add<TAudioTrack>(t, f, TAudioSpec{"mp2", 44100, 2, "fra"}, r.Duration);
             Add<TSubtitleTrack>(t, f, r.Duration);
         }},
        // Video only, whose second half is stamped 8 s late: less than the engine takes for a
        // timestamp discontinuity, so the gap is filled.
        {"mkv-gap", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{"mpeg4", r.Width, r.Height, r.Fps};
             video.GapFrames = std::int64_t(8) * r.Fps;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
         }},
        {"data-only", "mpegts", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TKlvTrack>(t, f, r.Duration);
         }},
        {"png-image",
         "image2",
         false,
         320,
         240,
         1,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"png", r.Width, r.Height, 1}, 1);
         },
         // One named file rather than a numbered sequence.
         {{"update", "1"}}},
        {"mp3-cover", "mp3", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TAudioTrack>(t, f, TAudioSpec{"libmp3lame", 44100, 2}, r.Duration);
             AddCover(f, t);
         }},
        // The plain mp4 muxer writes the cover as a covr tag; the demuxer then lists it after
        // the tracks, so it is the last stream here too.
        {"mp4-cover", "mp4", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, X264(r), FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
             AddCover(f, t);
         }},
        // A TV recording whose sound turns from 5.1 to stereo halfway, as at an advert; the
        // stream's parameters say 5.1 throughout. Every channel carries the half-scale sine,
        // so a converted copy can be checked for level.
        {"ts-layout-switch", "mpegts", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg2video", r.Width, r.Height, r.Fps},
                              FrameCount(r));
             TAudioSpec audio{"ac3", 48000, 6};
             audio.LaterChannels = 2;
             Add<TAudioTrack>(t, f, audio, r.Duration);
         }},
        {"mp4-h264-10bit", "mp4", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = X264(r);
             video.PixelFormat = AV_PIX_FMT_YUV422P10LE; // High 4:2:2 profile
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        {"mkv-subs", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, X264(r), FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
             Add<TSubtitleTrack>(t, f, r.Duration);
         }},
        // The encoder's lookahead holds back the first packet for dozens of frames: what a
        // converter shows before anything is written.
        {"mp4-h264-video", "mp4", true, 1280, 720, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, X264(r, "medium"), FrameCount(r));
         }},
        // Today's camera or streaming source: H.265 Main 10 flagged HDR10 (BT.2020, PQ), two
        // sound tracks with languages and English subtitles.
        {"mkv-hevc10-hdr", "matroska", true, 320, 180, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{
                 "libx265", r.Width, r.Height,
                 r.Fps,     {0, 1},  {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}}};
             video.PixelFormat = AV_PIX_FMT_YUV420P10LE;
             video.Primaries = AVCOL_PRI_BT2020;
             video.Transfer = AVCOL_TRC_SMPTE2084;
             video.Space = AVCOL_SPC_BT2020_NCL;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 48000, 2, "eng", "Original"}, r.Duration);
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 48000, 2, "fra", "Doublage"}, r.Duration);
             Add<TSubtitleTrack>(t, f, r.Duration);
         }},
        // A PAL broadcast: anamorphic 16:9, interlaced top field first, with motion.
        {"ts-mpeg2-interlaced", "mpegts", true, 720, 576, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{"mpeg2video", r.Width, r.Height, r.Fps, {64, 45}, {{"b", "6000000"}}};
             video.Interlaced = true;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"mp2", 48000, 2}, r.Duration);
         }},
        // A phone recording's variable rate: 40 and 20 ms steps by turns.
        {"mkv-h264-vfr", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = X264(r);
             video.VariableRate = true;
             Add<TVideoTrack>(t, f, video,
                              std::max<std::int64_t>(2, std::llround(r.Duration * 100 / 3)));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        {"mkv-stereo-51", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg4", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2, "eng"}, r.Duration);
             Add<TAudioTrack>(t, f, TAudioSpec{"ac3", 48000, 6, "fra"}, r.Duration);
         }},
        // A phone held upright: stored landscape, turned a quarter clockwise for display by the
        // stream's matrix (read back as -90). Only the stored top-left quarter is bright.
        {"mp4-rotate-90", "mp4", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, Rotated(r, -90), FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        {"mp4-rotate-270", "mp4", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, Rotated(r, 90), FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        {"jpeg-image",
         "image2",
         false,
         320,
         240,
         1,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec picture{"mjpeg", r.Width, r.Height, 1};
             picture.Range = AVCOL_RANGE_JPEG;
             Add<TVideoTrack>(t, f, picture, 1);
         },
         {{"update", "1"}}},
        // Still pictures with music, one a second: every picture is a key frame.
        {"mp4-slideshow", "mp4", true, 320, 240, 1,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = IndexedX264(r);
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        // Delays of 100 and 300 ms by turns, in the format's centiseconds; grey, so the band's
        // levels survive the palette.
        {"gif-animated",
         "gif",
         false,
         160,
         120,
         5,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{"gif", r.Width, r.Height, r.Fps};
             video.PixelFormat = AV_PIX_FMT_GRAY8;
             video.IndexBand = true;
             video.StampBase = AVRational{1, 100};
             video.Stamps = [](std::int64_t i) { return i / 2 * 40 + i % 2 * 10; };
             // Pairs, so the last picture is a long one, as final_delay says.
             Add<TVideoTrack>(t, f, video,
                              2 * std::max<std::int64_t>(1, std::llround(r.Duration * 2.5)));
         },
         {{"final_delay", "30"}}},
        // A camera that slows to 5 fps in the dark and returns to 30: two rates, one stream.
        {"mkv-vfr-sections", "matroska", true, 320, 240, 30,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             const double half = r.Duration / 2;
             const std::int64_t slow = std::max<std::int64_t>(1, std::llround(half * 5));
             const std::int64_t fast = std::max<std::int64_t>(1, std::llround(half * r.Fps));
             const int fps = r.Fps;
             TVideoSpec video = IndexedX264(r);
             video.Stamps = [slow, fps](std::int64_t i) {
                 return i < slow ? i * 200 : slow * 200 + (i - slow) * 1000 / fps;
             };
             Add<TVideoTrack>(t, f, video, slow + fast);
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         }},
        // A low-motion DVD rip: several tiny pictures share a PES packet and only the first of
        // them carries a time, so most video packets read back without one.
        {"mpeg-ps-nopts", "vob", false, 352, 288, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             // A fixed quantiser (5) keeps the unchanging pictures' frames tiny; the rates set
             // a multiplex rate that the sound never underruns.
             TVideoSpec video{"mpeg2video",
                              r.Width,
                              r.Height,
                              r.Fps,
                              {0, 1},
                              {{"flags", "+qscale"},
                               {"global_quality", std::to_string(5 * FF_QP2LAMBDA)},
                               {"maxrate", "1500000"},
                               {"bufsize", "1835008"}}};
             // No index band: its changing levels cost most of a packet per picture.
             video.Drawing = TDrawing::Still;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"mp2", 48000, 2}, r.Duration);
         }},
        // A photo camera's clip: full-range JPEG pictures whose black and white reach 0 and 255.
        {"avi-mjpeg-fullrange", "avi", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{"mjpeg", r.Width, r.Height, r.Fps};
             video.Range = AVCOL_RANGE_JPEG;
             video.Drawing = TDrawing::RangeEdges;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"pcm_s16le", 44100, 1}, r.Duration);
         }},
        // HDR10 as phones and cameras store it in MP4: the levels in the bitstream's SEI and on
        // the stream.
        {"mp4-hevc10-pq", "mp4", true, 320, 180, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video{"libx265",
                              r.Width,
                              r.Height,
                              r.Fps,
                              {0, 1},
                              {{"preset", "ultrafast"},
                               {"x265-params", std::string("log-level=error:hdr10=1:"
                                                           "repeat-headers=1:") +
                                                   Hdr10X265Params}}};
             video.PixelFormat = AV_PIX_FMT_YUV420P10LE;
             video.Range = AVCOL_RANGE_MPEG;
             video.Primaries = AVCOL_PRI_BT2020;
             video.Transfer = AVCOL_TRC_SMPTE2084;
             video.Space = AVCOL_SPC_BT2020_NCL;
             video.CodecTag = MKTAG('h', 'v', 'c', '1');
             video.Hdr10SideData = true;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 48000, 2}, r.Duration);
         }},
        // 16:9 at DVD height has an odd width.
        {"mkv-853x480",
         "matroska",
         true,
         853,
         480,
         25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg4", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         },
         {},
         true},
        {"mkv-2x2",
         "matroska",
         true,
         2,
         2,
         25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"ffv1", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         },
         {},
         true},
        {"wav-mulaw", "wav", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r,
            TTracks& t) { Add<TAudioTrack>(t, f, TAudioSpec{"pcm_mulaw", 8000, 1}, r.Duration); }},
        {"wav-adpcm", "wav", true, 0, 0, 0,
         [](AVFormatContext* f, const TResolved& r,
            TTracks& t) { Add<TAudioTrack>(t, f, TAudioSpec{"adpcm_ms", 22050, 2}, r.Duration); }},
        // A screen recorder's fragments, whose first picture came 80 ms after the sound began.
        // delay_moov lets the header wait for the first fragment, so the late start is kept
        // rather than stretched into the first picture's duration.
        {"mp4-frag-late-video",
         "mp4",
         true,
         320,
         240,
         25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             const int fps = r.Fps;
             TVideoSpec video = IndexedX264(r);
             video.Stamps = [fps](std::int64_t i) { return 80 + i * 1000 / fps; };
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 44100, 2}, r.Duration);
         },
         {{"movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof"}}},
        // The sound begins 2 s into the clip (half way in clips of 3 s or less).
        {"mkv-late-audio", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = IndexedX264(r);
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             TAudioSpec audio{"aac", 44100, 2};
             audio.StartTime = r.Duration > 3 ? 2.0 : r.Duration / 2;
             Add<TAudioTrack>(t, f, audio, r.Duration);
         }},
        // 29.97 pictures a second (--rate 60 gives 59.94).
        {"mp4-ntsc", "mp4", true, 320, 240, 30,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = IndexedX264(r);
             video.Ntsc = true;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"aac", 48000, 2}, r.Duration);
         }},
        // Half a second of sound missing half way through, as in a damaged recording; PCM, whose
        // frames stand alone.
        {"mkv-sound-gap", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = IndexedX264(r);
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             TAudioSpec audio{"pcm_s16le", 44100, 2};
             audio.HoleFrom = r.Duration / 2;
             audio.HoleLength = std::min(0.5, r.Duration / 4);
             Add<TAudioTrack>(t, f, audio, r.Duration);
         }},
        // Two TV services in one multiplex: service 1 has the moving pictures and 440 Hz, service
        // 2 a dark picture and 880 Hz. Their streams are muxed as [video A, sound B, video B,
        // sound A], but the demuxer numbers streams service by service, in the order the tables
        // list the services. Service 2 is listed first: the file's first sound (and first
        // picture) are service 2's.
        {"ts-two-programs", "mpegts", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec videoB{"mpeg2video", r.Width, r.Height, r.Fps};
             videoB.Drawing = TDrawing::Flat;
             videoB.FlatLuma = 30;
             TAudioSpec soundB{"mp2", 48000, 2};
             soundB.ToneHz = 880;
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg2video", r.Width, r.Height, r.Fps},
                              FrameCount(r));
             Add<TAudioTrack>(t, f, soundB, r.Duration);
             Add<TVideoTrack>(t, f, videoB, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"mp2", 48000, 2}, r.Duration);
             AddProgram(f, 2, "Tessaly B", {1, 2});
             AddProgram(f, 1, "Tessaly A", {0, 3});
         }},
        // A film as rips come: chapters, subtitles and the font they use attached.
        {"mkv-chapters-font", "matroska", true, 320, 240, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             Add<TVideoTrack>(t, f, TVideoSpec{"mpeg4", r.Width, r.Height, r.Fps}, FrameCount(r));
             Add<TAudioTrack>(t, f, TAudioSpec{"libvorbis", 44100, 2, "eng"}, r.Duration);
             Add<TSubtitleTrack>(t, f, r.Duration);
             AddAttachment(f, "subtitles.ttf", "application/x-truetype-font", 1024);
             AddChapters(f, r.Duration);
         }},
        // What users have, for the benchmark: filmed-like pictures and music at the bit rates
        // of real files, through the encoders such files come from. A download or a camera's
        // copy: H.264 High with CABAC, three B-frames and three references, key frames at the
        // cuts (at least every 10 s), 0.2 bit a pixel (4.6 Mbit/s at 720p25, 10 at 1080p25).
        {"bench-h264-high",
         "mp4",
         false,
         1280,
         720,
         25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = Filmed("libx264", r, {0, 1}, Rates(r, 0.2, 0.4, 0.8));
             video.Options.insert(video.Options.begin(), {{"preset", "fast"},
                                                          {"profile", "high"},
                                                          {"bf", "3"},
                                                          {"refs", "3"},
                                                          {"g", std::to_string(10 * r.Fps)}});
             Bt709(video);
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, Music("aac", 44100, 128000), r.Duration);
         },
         {{"movflags", "+faststart"}}},
        // A phone's recording: H.265 Main 10 at 30 fps, 0.19 bit a pixel (11.8 Mbit/s at
        // 1080p30), a key frame at least every 2 s, AAC at 48 kHz, tagged hvc1.
        {"bench-hevc10-phone", "mp4", false, 1920, 1080, 30,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             TVideoSpec video = Filmed("libx265", r, {0, 1}, Rates(r, 0.19, 0.3, 0.4));
             video.Options.push_back({"preset", "fast"});
             video.Options.push_back(
                 {"x265-params", "log-level=error:keyint=" + std::to_string(2 * r.Fps)});
             video.PixelFormat = AV_PIX_FMT_YUV420P10LE;
             video.CodecTag = MKTAG('h', 'v', 'c', '1');
             Bt709(video);
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, Music("aac", 48000, 192000), r.Duration);
         }},
        // A PAL DVD's title: MPEG-2 coded interlaced, top field first, 16:9 anamorphic, GOPs of
        // 15 with two B-frames, 0.53 bit a pixel (5.5 Mbit/s at 720x576, peaks of 8) within the
        // DVD's buffer, AC-3 stereo, in a program stream.
        {"bench-mpeg2-dvd", "vob", false, 720, 576, 25,
         [](AVFormatContext* f, const TResolved& r, TTracks& t) {
             const long long peak = std::stoll(BitRate(r, 0.77));
             TVideoSpec video = Filmed("mpeg2video", r, {64, 45},
                                       {{"b", BitRate(r, 0.53)},
                                        {"maxrate", std::to_string(peak)},
                                        {"bufsize", std::to_string(std::min(1835008LL, peak / 4))},
                                        {"g", "15"},
                                        {"bf", "2"},
                                        {"intra_vlc", "1"},
                                        {"alternate_scan", "1"}});
             video.Interlaced = true;
             Add<TVideoTrack>(t, f, video, FrameCount(r));
             Add<TAudioTrack>(t, f, Music("ac3", 48000, 192000), r.Duration);
             // The muxer would pace the packs by the average rate, which the peaks outrun.
             const long long mux = std::min(10080000LL, (peak + 192000) * 5 / 4);
             Check(
                 av::av_opt_set(f, "muxrate", std::to_string(mux).c_str(), AV_OPT_SEARCH_CHILDREN),
                 "Cannot set the multiplex rate");
         }},
    };
    return kinds;
}

const TKind& FindKind(const std::string& name) {
    for (const TKind& kind : Kinds())
        if (name == kind.Name)
            return kind;
    throw std::runtime_error("Unknown clip kind \"" + name + "\"");
}

TResolved Resolve(const TKind& kind, const TClipSpec& wanted) {
    TResolved r{wanted.Duration > 0 ? wanted.Duration : 2.0, kind.Width, kind.Height, kind.Fps};
    if (!std::isfinite(r.Duration) || r.Duration > 24 * 3600.0)
        throw std::runtime_error("Duration out of range");
    if (kind.Width > 0) {
        if (kind.FixedSize) {
            if ((wanted.Width > 0 || wanted.Height > 0) &&
                (wanted.Width != kind.Width || wanted.Height != kind.Height))
                throw std::runtime_error(std::string("Kind ") + kind.Name + " is always " +
                                         std::to_string(kind.Width) + "x" +
                                         std::to_string(kind.Height));
        } else if (wanted.Width > 0 || wanted.Height > 0) {
            r.Width = wanted.Width;
            r.Height = wanted.Height;
        }
        // 4:2:0 pictures need even sides.
        if (!kind.FixedSize && (r.Width < 16 || r.Height < 16 || r.Width > 8192 ||
                                r.Height > 8192 || r.Width % 2 || r.Height % 2))
            throw std::runtime_error("Picture size " + std::to_string(r.Width) + "x" +
                                     std::to_string(r.Height) +
                                     " out of range (even sides, 16 to 8192)");
        if (wanted.Fps > 0)
            r.Fps = wanted.Fps;
        if (r.Fps > 1000)
            throw std::runtime_error("Frame rate out of range");
    }
    return r;
}

// The container tags the engine's tests read back.
void SetTags(AVDictionary** dict) {
    SetDict(dict, "title", "Tessaly test clip");
    SetDict(dict, "artist", "Tessaly");
    SetDict(dict, "copyright", "(c) Tessaly");
    SetDict(dict, "comment", "generated");
    SetDict(dict, "album", "Fixtures");
    SetDict(dict, "genre", "Test");
    SetDict(dict, "date", "2009");
    SetDict(dict, "track", "3");
}

// ---- plain file copies ----------------------------------------------------------------------

std::ifstream OpenIn(const std::string& path, std::int64_t& size) {
    std::error_code ec;
    const auto length = std::filesystem::file_size(path, ec);
    if (ec)
        throw std::runtime_error("Cannot read " + path + ": " + ec.message());
    size = static_cast<std::int64_t>(length);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open " + path);
    return in;
}

// Copies size bytes in pieces; edit may change each piece, told its offset in the file.
void CopyTo(std::ifstream& in, const std::string& inPath, const std::string& outPath,
            std::int64_t size, const std::function<void(char*, std::int64_t, std::int64_t)>& edit) {
    TPartFile part(outPath);
    {
        std::ofstream out(part.Name(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot create " + part.Name());
        std::vector<char> buffer(1 << 16);
        std::int64_t offset = 0;
        while (offset < size) {
            const auto n =
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - offset);
            if (!in.read(buffer.data(), n))
                throw std::runtime_error("Cannot read " + inPath);
            if (edit)
                edit(buffer.data(), offset, n);
            if (!out.write(buffer.data(), n))
                throw std::runtime_error("Cannot write " + part.Name());
            offset += n;
        }
        out.close();
        if (!out)
            throw std::runtime_error("Cannot write " + part.Name());
    }
    part.Commit();
}

} // namespace

void WriteClip(const TClipSpec& wanted, const std::string& path) {
    const TKind& kind = FindKind(wanted.Kind);
    const TResolved resolved = Resolve(kind, wanted);
    TPartFile part(path);

    TTracks tracks; // declared before the context: encoders are freed after it
    AVFormatContext* raw = nullptr;
    Check(av::avformat_alloc_output_context2(&raw, nullptr, kind.Muxer, part.Name().c_str()),
          std::string("Cannot create a ") + kind.Muxer + " output");
    TOutputContextPtr fmt(raw);
    if (kind.Tags)
        SetTags(&fmt->metadata);

    kind.AddTracks(fmt.get(), resolved, tracks);

    if (!(fmt->oformat->flags & AVFMT_NOFILE))
        Check(av::avio_open(&fmt->pb, part.Name().c_str(), AVIO_FLAG_WRITE),
              "Cannot create " + part.Name());
    TDictionary options;
    for (const auto& [name, value] : kind.MuxerOptions)
        SetDict(options.Address(), name.c_str(), value.c_str());
    Check(av::avformat_write_header(fmt.get(), options.Address()),
          "Cannot write the header of " + part.Name());
    if (av::av_dict_count(options.Get()) > 0)
        throw std::runtime_error(
            std::string("The ") + kind.Muxer + " muxer refused option " +
            av::av_dict_get(options.Get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)->key);

    for (;;) {
        TTrack* next = nullptr;
        for (auto& track : tracks)
            if (!track->Done() && (!next || track->NextTime() < next->NextTime()))
                next = track.get();
        if (!next)
            break;
        next->Step();
    }
    for (auto& track : tracks)
        track->Flush();
    Check(av::av_write_trailer(fmt.get()), "Cannot finish " + part.Name());
    if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE))
        Check(av::avio_closep(&fmt->pb), "Cannot close " + part.Name());
    fmt.reset();
    part.Commit(wanted.KeepExisting);
}

void CutFile(const std::string& in, const std::string& out, std::int64_t keepBytes) {
    if (keepBytes < 0)
        throw std::runtime_error("Cannot keep a negative number of bytes");
    std::int64_t size = 0;
    std::ifstream input = OpenIn(in, size);
    if (keepBytes > size)
        throw std::runtime_error("Cannot keep " + std::to_string(keepBytes) + " bytes of " + in +
                                 ", which has " + std::to_string(size));
    CopyTo(input, in, out, keepBytes, nullptr);
}

void FlipBytes(const std::string& in, const std::string& out, int count, unsigned seed) {
    constexpr std::int64_t Protected = 4096;
    if (count < 0)
        throw std::runtime_error("Cannot flip a negative number of bytes");
    std::int64_t size = 0;
    std::ifstream input = OpenIn(in, size);
    const std::int64_t room = std::max<std::int64_t>(0, size - Protected);
    if (count > room)
        throw std::runtime_error("Cannot flip " + std::to_string(count) + " bytes of " + in +
                                 ": only " + std::to_string(room) + " lie past the first 4 KiB");
    // mt19937 and a plain modulo give the same positions with every standard library.
    std::mt19937 random(seed);
    std::set<std::int64_t> positions;
    while (static_cast<int>(positions.size()) < count) {
        const std::uint64_t r = (static_cast<std::uint64_t>(random()) << 32) | random();
        positions.insert(Protected +
                         static_cast<std::int64_t>(r % static_cast<std::uint64_t>(room)));
    }
    CopyTo(input, in, out, size, [&](char* data, std::int64_t offset, std::int64_t n) {
        for (auto it = positions.lower_bound(offset); it != positions.end() && *it < offset + n;
             ++it)
            data[*it - offset] = static_cast<char>(data[*it - offset] ^ 0xFF);
    });
}

std::vector<std::string> ClipKinds() {
    std::vector<std::string> names;
    for (const TKind& kind : Kinds())
        names.emplace_back(kind.Name);
    return names;
}

} // namespace tessaly::testmedia
