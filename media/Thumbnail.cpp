#include "media/Thumbnail.h"

#include "media/InputAccess.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/LibAVOwners.h"
#include "media/Orientation.h"
#include "media/SwScaleHlpr.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tessaly {

namespace {

// Enough for a long stretch between key frames; a file whose seek lands far before the point
// gives the last picture decoded by then rather than decoding for minutes.
constexpr int MaxFrames = 600;
constexpr int MaxPackets = 20000;

std::mutex& CacheLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: a pool thread may still make a picture as the program ends.
TThumbnailCache& CacheInUse() {
    static auto* cache = new TThumbnailCache;
    return *cache;
}

bool LibrariesBound() {
    return AVUtilHlpr::IsBound() && AVCodecHlpr::IsBound() && AVFormatHlpr::IsBound() &&
           SwScaleHlpr::IsBound();
}

bool IsCover(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// The first real video stream; else the first cover, which stands for a sound file.
const AVStream* PictureStream(const AVFormatContext* context) {
    const AVStream* cover = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (!IsCover(stream))
            return stream;
        if (!cover && stream->attached_pic.size > 0)
            cover = stream;
    }
    return cover;
}

TCodecContextPtr OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = av::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    TCodecContextPtr decoder(av::avcodec_alloc_context3(codec));
    if (!decoder || av::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return nullptr;
    decoder->pkt_timebase = stream->time_base;
    decoder->max_pixels = DefaultMaxPixels;
    if (av::avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

// Decodes from where the input stands; the first picture at or after target (in the stream's
// time base), or the last one decoded when none reaches it.
class TPictureSeeker {
public:
    TPictureSeeker(AVCodecContext* decoder, int64_t target) : Decoder(decoder), Target(target) {}

    // True once a picture at or after the target is in Picture().
    bool Send(const AVPacket* packet) {
        if (av::avcodec_send_packet(Decoder, packet) < 0 && packet)
            return false; // a damaged packet: the next one may decode
        for (;;) {
            TFramePtr frame(av::av_frame_alloc());
            if (!frame || av::avcodec_receive_frame(Decoder, frame.get()) < 0)
                return false;
            const int64_t time = frame->best_effort_timestamp;
            Last = std::move(frame);
            if (time == AV_NOPTS_VALUE || time >= Target || ++Frames >= MaxFrames)
                return true;
        }
    }
    TFramePtr Picture() { return std::move(Last); }

private:
    AVCodecContext* Decoder;
    int64_t Target;
    int Frames = 0;
    TFramePtr Last;
};

TFramePtr DecodeAt(AVFormatContext* context, const AVStream* stream, AVCodecContext* decoder,
                   double position) {
    int64_t duration = context->duration;
    if (duration == AV_NOPTS_VALUE && stream->duration != AV_NOPTS_VALUE)
        duration = av::av_rescale_q(stream->duration, stream->time_base, TimeBaseQ);
    const int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
    const int64_t offset =
        duration > 0 ? std::llround(double(duration) * std::clamp(position, 0.0, 1.0)) : 0;
    const int64_t target = av::av_rescale_q(start + offset, TimeBaseQ, stream->time_base);
    // A failed seek leaves the input at its start: the picture is then an earlier one.
    if (offset > 0)
        av::av_seek_frame(context, stream->index, target, AVSEEK_FLAG_BACKWARD);

    TPictureSeeker seeker(decoder, target);
    TPacketPtr packet(av::av_packet_alloc());
    if (!packet)
        return nullptr;
    for (int read = 0; read < MaxPackets && av::av_read_frame(context, packet.get()) >= 0; ++read) {
        const bool ours = packet->stream_index == stream->index;
        const bool found = ours && seeker.Send(packet.get());
        av::av_packet_unref(packet.get());
        if (found)
            return seeker.Picture();
    }
    seeker.Send(nullptr);
    return seeker.Picture();
}

TFramePtr DecodeCover(const AVStream* stream, AVCodecContext* decoder) {
    TPictureSeeker seeker(decoder, 0);
    if (seeker.Send(&stream->attached_pic))
        return seeker.Picture();
    seeker.Send(nullptr);
    return seeker.Picture();
}

// The scaler warns about the full-range JPEG formats; a thumbnail does without the range.
AVPixelFormat ScalerFormat(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return static_cast<AVPixelFormat>(format);
    }
}

TBitmap24 Scale(const AVFrame* frame, AVRational sampleAspect, const TOrientation& orientation,
                int maxWidth, int maxHeight) {
    const double aspect = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 0;
    // Fitted as shown; scaled as stored, then turned.
    const bool sideways = orientation.Sideways();
    TThumbnailSize size =
        sideways ? FitThumbnail(frame->height, frame->width, aspect > 0 ? 1 / aspect : 0, maxWidth,
                                maxHeight)
                 : FitThumbnail(frame->width, frame->height, aspect, maxWidth, maxHeight);
    if (size.Width == 0)
        return {};
    if (sideways)
        std::swap(size.Width, size.Height);
    TSwsContextPtr scaler(
        av::sws_getContext(frame->width, frame->height, ScalerFormat(frame->format), size.Width,
                           size.Height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    TBitmap24 bitmap(size.Width, size.Height);
    uint8_t* rows[4] = {bitmap.Scanline(0), nullptr, nullptr, nullptr};
    int strides[4] = {bitmap.Stride(), 0, 0, 0};
    if (av::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, rows,
                      strides) <= 0)
        return {};
    return orientation.Upright() ? std::move(bitmap) : UprightBitmap(bitmap, orientation);
}

TBitmap24 Make(const std::string& fileName, int maxWidth, int maxHeight, double position) {
    // Declared first: the context asks it for any file it opens later.
    TInputGuard guard;
    AVFormatContext* raw = nullptr;
    TDictionary options;
    if (guard.Open(&raw, fileName, nullptr, options.Address()) < 0)
        return {};
    TInputContextPtr context(raw);
    if (av::avformat_find_stream_info(context.get(), nullptr) < 0)
        return {};
    const AVStream* stream = PictureStream(context.get());
    if (!stream)
        return {};
    TCodecContextPtr decoder = OpenDecoder(stream);
    if (!decoder)
        return {};
    TFramePtr frame = IsCover(stream) ? DecodeCover(stream, decoder.get())
                                      : DecodeAt(context.get(), stream, decoder.get(), position);
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    // The container's aspect wins over the codec's, as the demuxers intend.
    const AVRational aspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                                  : frame->sample_aspect_ratio;
    return Scale(frame.get(), aspect, StreamOrientation(stream), maxWidth, maxHeight);
}

} // namespace

TThumbnailSize FitThumbnail(int width, int height, double sampleAspect, int maxWidth,
                            int maxHeight) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return {};
    const double shown = double(width) * (sampleAspect > 0 ? sampleAspect : 1.0) / height;
    TThumbnailSize size;
    if (shown >= double(maxWidth) / maxHeight) {
        size.Width = maxWidth;
        size.Height = int(std::lround(maxWidth / shown));
    } else {
        size.Height = maxHeight;
        size.Width = int(std::lround(maxHeight * shown));
    }
    size.Width = std::clamp(size.Width, 1, maxWidth);
    size.Height = std::clamp(size.Height, 1, maxHeight);
    return size;
}

void UseThumbnailCache(const TThumbnailCache& cache) {
    std::lock_guard lock(CacheLock());
    CacheInUse() = cache;
}

TBitmap24 MakeThumbnail(const std::string& fileName, int maxWidth, int maxHeight, double position) {
    TThumbnailCache cache;
    {
        std::lock_guard lock(CacheLock());
        cache = CacheInUse();
    }
    try {
        // Named before the source is read: a change meanwhile gives a new name next time.
        const std::string key =
            cache.Folder.empty() ? "" : ThumbnailKey(fileName, maxWidth, maxHeight, position);
        if (TBitmap24 kept; LoadCachedThumbnail(cache, key, kept))
            return kept;
        if (!LibrariesBound())
            return {};
        TBitmap24 made = Make(fileName, maxWidth, maxHeight, position);
        StoreCachedThumbnail(cache, key, made);
        return made;
    } catch (...) {
        // Out of memory or a picture too large for a bitmap: no picture.
        return {};
    }
}

} // namespace tessaly
