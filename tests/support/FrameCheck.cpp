/*
 * Decodes a media file with the FFmpeg libraries and boils its pictures and sound down to a few
 * numbers that tests can compare. Each reader opens the file, picks a stream, opens a decoder and
 * hands each decoded frame to a callback: video frames go through a luma reader and then a judging
 * function, audio samples go one by one into a state machine that tracks silence and tone. The
 * offset functions combine these readouts into one time difference, with NaN for a value that
 * could not be measured. The similarity measure needs two files in step, so it pulls pictures from
 * two sources in turn instead of using callbacks.
 */
#include "support/FrameCheck.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/LibAVOwners.h"
#include "media/SwScaleHlpr.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace tessaly::test {

namespace {

// Stands for "not known" in times and levels. It carries through subtraction, so an offset built
// from a missing time is itself NaN. It compares unequal even to itself, which is why the tests
// below use std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Ticks to seconds: 9000 ticks at a time base of 1/90000 give 0.1. A missing timestamp becomes NaN
// and not a huge negative time.
double Seconds(int64_t ts, AVRational timeBase) {
    return ts == AV_NOPTS_VALUE ? NaN : double(ts) * av_q2d(timeBase);
}

// The stream asked for, or the first of the type (pictures that stand for the file aside).
int PickStream(const AVFormatContext* input, AVMediaType type, int wanted) {
    // An explicit index must exist and be of the right type, else -1; there is no falling back to
    // another stream. An attached picture is accepted here, since it was asked for by number.
    if (wanted >= 0)
        return unsigned(wanted) < input->nb_streams &&
                       input->streams[wanted]->codecpar->codec_type == type
                   ? wanted
                   : -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == type &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// strict: report damage instead of hiding it, so that it can be counted.
TCodecContextPtr OpenDecoder(const AVStream* stream, bool strict) {
    const AVCodec* decoder = av::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    TCodecContextPtr context(av::avcodec_alloc_context3(decoder));
    if (!context || av::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    // Tells the decoder the unit of the packet timestamps it is given, which is the stream's.
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1; // the same frames in the same order on every machine
    if (strict)
        context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    if (av::avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

// Every packet of the stream and then the flush through the decoder; visit sees each frame in
// output order. Returns the packets and frames that were refused or flagged damaged.
int Decode(AVFormatContext* input, int index, AVCodecContext* context,
           const std::function<void(const AVFrame*)>& visit) {
    // One packet may add to the count twice, once when it is refused and again for a damaged frame
    // that follows, so this is a measure of damage and not a number of packets.
    int errors = 0;
    TPacketPtr packet(av::av_packet_alloc());
    TFramePtr frame(av::av_frame_alloc());
    // Takes out the frames that are ready. A packet may yield none, one or several, so this runs
    // after each send; EAGAIN means the decoder wants more input, EOF that the flush is complete.
    auto drain = [&]() {
        for (;;) {
            const int ret = av::avcodec_receive_frame(context, frame.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0) {
                ++errors;
                return;
            }
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
                ++errors;
            // A damaged frame is counted and still visited. The frame is lent for the length of
            // the call only: its buffers are released right after, so visit must copy what it
            // wants to keep.
            visit(frame.get());
            av::av_frame_unref(frame.get());
        }
    };
    int ret = 0;
    while ((ret = av::av_read_frame(input, packet.get())) >= 0) {
        if (packet->stream_index == index) {
            if (av::avcodec_send_packet(context, packet.get()) < 0)
                ++errors;
            drain();
        }
        // Packets of other streams have to be released too, as the same packet object is filled
        // again by the next read.
        av::av_packet_unref(packet.get());
    }
    if (ret != AVERROR_EOF)
        ++errors; // the container itself could not be read to its end
    // The null packet starts the flush. Decoders hold pictures back for reordering, and without
    // this step the last ones of the stream would be lost.
    if (av::avcodec_send_packet(context, nullptr) >= 0)
        drain();
    return errors;
}

// The luma plane of any picture on an 8-bit scale. Planar and semi-planar YUV and grey are read
// as stored; anything else (RGB, palettes, packed YUV) is first converted to limited-range YUV,
// the scale the test media draw on.
class TLumaReader {
public:
    // Fills luma with width * height samples; false when the picture cannot be read.
    bool Read(const AVFrame* frame, std::vector<uint8_t>& luma, bool& fullRange) {
        // The frame's own size counts, not the stream's, so a picture that changes size midway is
        // still read correctly.
        const int w = frame->width, h = frame->height;
        const auto format = AVPixelFormat(frame->format);
        const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
        if (!desc || w <= 0 || h <= 0)
            return false;
        luma.resize(size_t(w) * size_t(h));
        const AVComponentDescriptor& y = desc->comp[0];
        // Direct reading needs luma alone in plane 0, in the low bits of one byte or of two
        // little-endian bytes. NV12 passes. YUYV does not, as its luma samples lie 2 bytes apart,
        // nor does P010, whose 10 bits sit 6 bits up in the word; both take the conversion below.
        const bool direct =
            !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE |
                             AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) &&
            y.plane == 0 && y.offset == 0 && y.shift == 0 && y.depth >= 8 && y.depth <= 16 &&
            y.step == (y.depth > 8 ? 2 : 1);
        if (direct) {
            // The YUVJ formats mean full range by their very name, even when the frame's range
            // field is unset.
            fullRange = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                        format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
                        format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
            Copy(frame->data[0], frame->linesize[0], w, h, y.depth, luma);
            return true;
        }
        fullRange = false;
        // sws_getCachedContext either returns the context it was given or frees it and makes
        // another. The owner therefore has to let go of it first, or it would free the old one a
        // second time.
        Scaler.reset(av::sws_getCachedContext(Scaler.release(), w, h, format, w, h,
                                              AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr,
                                              nullptr));
        if (!Scaler)
            return false;
        // The target picture is kept between calls and made anew only when the size changes.
        if (!Converted || Converted->width != w || Converted->height != h) {
            Converted.reset(av::av_frame_alloc());
            Converted->format = AV_PIX_FMT_YUV420P;
            Converted->width = w;
            Converted->height = h;
            if (av::av_frame_get_buffer(Converted.get(), 0) < 0) {
                // Dropped so that the next call allocates again and does not take a frame without
                // a buffer for a usable one.
                Converted.reset();
                return false;
            }
        }
        if (av::sws_scale(Scaler.get(), frame->data, frame->linesize, 0, h, Converted->data,
                          Converted->linesize) != h)
            return false;
        Copy(Converted->data[0], Converted->linesize[0], w, h, 8, luma);
        return true;
    }

private:
    // Packs the rows without padding, so that sample (x, y) lies at y * w + x in luma. The stride
    // may exceed the row's bytes or be negative for bottom-up pictures, hence the signed offset.
    static void Copy(const uint8_t* data, int stride, int w, int h, int depth,
                     std::vector<uint8_t>& luma) {
        for (int row = 0; row < h; ++row) {
            const uint8_t* src = data + std::ptrdiff_t(row) * stride;
            uint8_t* dst = luma.data() + size_t(row) * size_t(w);
            if (depth == 8) {
                std::memcpy(dst, src, size_t(w));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, sizeof v);
                // Keeps the top 8 bits: the 10-bit level 940 becomes 940 >> 2 = 235.
                dst[x] = uint8_t(v >> (depth - 8));
            }
        }
    }

    TSwsContextPtr Scaler;
    TFramePtr Converted;
};

// The block must lie within the plane and must not be empty, as the sum is divided by its area;
// the caller checks the size beforehand.
double BlockMean(const std::vector<uint8_t>& luma, int stride, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += luma[size_t(y) * size_t(stride) + size_t(x)];
    return sum / (double(w) * h);
}

// Expects the tightly packed plane that TLumaReader fills. Index and MarkerCorner stay -1 and
// TopLuma stays NaN when the picture is too small or does not show the feature clearly.
TPicture Judge(const std::vector<uint8_t>& luma, int w, int h, bool fullRange) {
    TPicture p{};
    p.Width = w;
    p.Height = h;
    // The extremes of all but the outermost 0.5 % on each side: a coder's ringing at sharp
    // edges overshoots by a few levels on a few samples.
    std::vector<uint8_t> sorted(luma);
    // 1920x1080 has 2073600 samples, so 10368 are left out on each side. Below 200 samples nothing
    // is left out and these are the plain extremes.
    const size_t skip = sorted.size() / 200;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(skip), sorted.end());
    p.LumaMin = sorted[skip];
    // Partitions the same copy again. That is fine because the minimum has already been taken out,
    // and it costs less than a full sort.
    std::nth_element(sorted.begin(), sorted.end() - 1 - ptrdiff_t(skip), sorted.end());
    p.LumaMax = sorted[sorted.size() - 1 - skip];

    // With h = 720 this is 180 - 45 = 135 rows. Under 4 rows it is 0, and the band is not judged.
    const int rows = h / 4 - h / 16;
    p.Index = -1;
    p.TopLuma = NaN;
    if (rows > 0) {
        double sum = 0, squares = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = luma[size_t(y) * size_t(w) + size_t(x)];
                sum += v;
                squares += v * v;
            }
        const double n = double(rows) * w;
        p.TopLuma = sum / n;
        // Standard deviation from the running sums. For a flat band, rounding can bring the
        // difference slightly below zero, which would make the root NaN; hence the max.
        const double spread = std::sqrt(std::max(0.0, squares / n - p.TopLuma * p.TopLuma));
        // The band's levels are limited-range ones; a full-range copy stretched them.
        const double level = fullRange ? 16 + p.TopLuma * 219 / 255 : p.TopLuma;
        // Band level n is 24 + 8 * n, from 24 to 224. A mean of 42.9 gives 2.36, so index 2 (level
        // 40), accepted at a distance of 2.9; 43.5 also rounds to 2 but is 3.5 away and is
        // refused. A stored full-range 28 becomes 16 + 28 * 219 / 255, about 40, and is index 2
        // too.
        const long index = std::lround((level - 24) / 8);
        if (spread <= 4 && index >= 0 && index <= 25 && std::fabs(level - (24 + 8 * index)) <= 3)
            p.Index = int(index);
    }

    p.MarkerCorner = -1;
    const int bw = w / 4, bh = h / 4;
    if (bw > 0 && bh > 0) {
        // In the order of the MarkerCorner values, so the position of the largest mean is the
        // answer itself.
        const double corners[4] = {
            BlockMean(luma, w, 0, 0, bw, bh), BlockMean(luma, w, w - bw, 0, bw, bh),
            BlockMean(luma, w, 0, h - bh, bw, bh), BlockMean(luma, w, w - bw, h - bh, bw, bh)};
        const int best = int(std::max_element(corners, corners + 4) - corners);
        double others = 0;
        for (int c = 0; c < 4; ++c)
            if (c != best)
                others = std::max(others, corners[c]);
        // The brightest corner must be bright in itself and clearly ahead of the runner-up. Means
        // of 235, 100, 90 and 16 give corner 0; 235 against 190 is only 45 ahead and gives -1.
        if (corners[best] >= 180 && corners[best] - others >= 60)
            p.MarkerCorner = best;
    }
    return p;
}

bool SideData(const AVStream* stream, AVPacketSideDataType type) {
    size_t size = 0;
    return av::av_stream_get_side_data(stream, type, &size) != nullptr && size > 0;
}

// One sample as -1..1.
double Sample(const AVFrame* frame, AVSampleFormat packed, bool planar, int bytes, int channel,
              int index) {
    // Planar sound has one plane per channel, packed sound interleaves them in the first. In
    // packed stereo S16, sample 3 of channel 1 begins at byte (3 * 2 + 1) * 2 = 14. extended_data
    // is used because it reaches every plane even with many channels.
    const int channels = frame->ch_layout.nb_channels;
    const uint8_t* at =
        planar ? frame->extended_data[channel] + size_t(index) * bytes
               : frame->extended_data[0] + (size_t(index) * channels + channel) * bytes;
    switch (packed) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned bytes have their zero at 128: 0 gives -1 and 255 gives about 0.992.
        return (double(*at) - 128) / 128;
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        return v / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v / 2147483648.0;
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, at, sizeof v);
        return double(v) / 9223372036854775808.0;
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

// Follows the sound sample by sample: silent runs, and the tone of the first half second that
// is not silent.
class TAudioJudge {
public:
    static constexpr double Silent = 1e-4;  // below -80 dBFS: digital silence after decoding
    static constexpr double Audible = 0.01; // where the tone measurement may begin
    // Half the width of the dead zone around zero. A wobble of 0.005 never counts as a crossing,
    // so noise on a slow wave does not raise the measured tone.
    static constexpr double Hysteresis = 0.01;
    // Seconds of sound that the tone is measured over, counted from the onset.
    static constexpr double Window = 0.5;
    // Seconds. Shorter pauses are dropped; the same limit decides in DecodeAudio when a gap
    // between frames is reported.
    static constexpr double MinSilence = 0.05;

    // Writes its findings straight into out, which must outlive it.
    explicit TAudioJudge(TAudioReadout& out) : Out(out) {}

    // Takes one sampling instant, in rising time order: loudest is the largest magnitude over the
    // channels, first the first channel's signed value. Silence is thus judged over all channels,
    // the tone on the first alone.
    void Add(double time, double loudest, double first) {
        if (loudest < Silent) {
            if (std::isnan(SilenceStart))
                SilenceStart = time;
        } else {
            CloseSilence(time);
        }
        if (ToneDone)
            return;
        // A level between Silent and Audible ends a silent run but does not yet start the tone, so
        // a faint lead-in does not become the onset.
        if (std::isnan(ToneStart)) {
            if (loudest < Audible)
                return;
            ToneStart = time;
            Out.SoundOnset = time;
        }
        if (time - ToneStart > Window) {
            FinishTone();
            return;
        }
        // A rising crossing: above +h after having been below -h.
        if (first < -Hysteresis) {
            Below = true;
        } else if (first > Hysteresis && Below) {
            Below = false;
            if (std::isnan(FirstRise))
                FirstRise = time;
            LastRise = time;
            ++Rises;
        }
    }

    // To be called once after the last sample. It closes a silence that lasts to the end and works
    // out the tone of a sound shorter than the window.
    void Finish(double end) {
        CloseSilence(end);
        FinishTone();
    }

private:
    void CloseSilence(double time) {
        // The start is forgotten whether or not the run was long enough, so the next silent sample
        // begins a new run. With no run open this does nothing.
        if (!std::isnan(SilenceStart) && time - SilenceStart >= MinSilence)
            Out.SilentSpans.emplace_back(SilenceStart, time);
        SilenceStart = NaN;
    }

    void FinishTone() {
        if (ToneDone)
            return;
        ToneDone = true;
        // Between n rises lie n - 1 periods: 5 rises from 0.010 s to 0.014 s give 4 / 0.004 = 1000
        // Hz. Fewer than two rises hold no period, and ToneHz keeps its 0.
        if (Rises >= 2 && LastRise > FirstRise)
            Out.ToneHz = (Rises - 1) / (LastRise - FirstRise);
    }

    TAudioReadout& Out;
    double SilenceStart = NaN;
    double ToneStart = NaN;
    bool ToneDone = false;
    // Whether the signal has been below the lower threshold since the last counted rise.
    bool Below = false;
    int Rises = 0;
    double FirstRise = NaN, LastRise = NaN;
};

// false when the file has no such stream or nothing decoded.
bool DecodeAudio(const std::string& file, int streamIndex, TAudioReadout& out) {
    TInputContextPtr input = OpenMedia(file);
    if (!input)
        return false;
    const int index = PickStream(input.get(), AVMEDIA_TYPE_AUDIO, streamIndex);
    if (index < 0)
        return false;
    const AVStream* stream = input->streams[index];
    out.StreamStart =
        stream->start_time == AV_NOPTS_VALUE ? 0 : Seconds(stream->start_time, stream->time_base);
    TCodecContextPtr context = OpenDecoder(stream, false);
    if (!context)
        return false;
    TAudioJudge judge(out);
    bool any = false;
    double cursor = 0; // where the next frame begins when it carries no time
    int64_t samples = 0;
    // Frames without a rate or samples are passed over, as they would lead to a division by zero
    // or an empty step.
    Decode(input.get(), index, context.get(), [&](const AVFrame* frame) {
        const int rate = frame->sample_rate;
        if (rate <= 0 || frame->nb_samples <= 0)
            return;
        double start = Seconds(frame->best_effort_timestamp, stream->time_base);
        if (std::isnan(start))
            start = cursor;
        // With the last frame ending at 1.000 s, a start at 1.060 s records the span (1.000,
        // 1.060), while a start at 1.020 s is taken as timestamp jitter. The first frame is never
        // compared, so a late start is not a gap; it shows in FirstSampleTime.
        if (!any)
            out.FirstSampleTime = start;
        else if (start - cursor >= TAudioJudge::MinSilence)
            out.MissingSpans.emplace_back(cursor, start);
        any = true;
        const auto format = AVSampleFormat(frame->format);
        // The packed twin of a planar format lets Sample switch on the number type alone, with the
        // layout passed as a flag.
        const AVSampleFormat packed = av::av_get_packed_sample_fmt(format);
        const bool planar = av::av_sample_fmt_is_planar(format) != 0;
        const int bytes = av::av_get_bytes_per_sample(format);
        const int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            double loudest = 0, first = 0;
            for (int c = 0; c < channels; ++c) {
                const double v = Sample(frame, packed, planar, bytes, c, i);
                if (c == 0)
                    first = v;
                loudest = std::max(loudest, std::fabs(v));
            }
            judge.Add(start + double(i) / rate, loudest, first);
        }
        // Set from this frame's own start, so timing errors do not add up over the file. Duration
        // counts samples instead and so does not include gaps.
        cursor = start + double(frame->nb_samples) / rate;
        samples += frame->nb_samples;
        out.Duration = double(samples) / rate;
    });
    judge.Finish(cursor);
    return any;
}

} // namespace

TVideoReadout ReadVideo(const std::string& file, int streamIndex) {
    // The facts the container gives are filled in before a decoder is opened, so they are there
    // even when no picture can be decoded.
    TVideoReadout out;
    TInputContextPtr input = OpenMedia(file);
    if (!input)
        return out;
    const int index = PickStream(input.get(), AVMEDIA_TYPE_VIDEO, streamIndex);
    if (index < 0)
        return out;
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    out.Width = par->width;
    out.Height = par->height;
    // The container's aspect ratio goes before the codec's; a numerator of 0 means it was not set.
    out.Sar =
        stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
    out.ColorRange = par->color_range;
    out.ColorPrimaries = par->color_primaries;
    out.ColorTransfer = par->color_trc;
    out.ColorSpace = par->color_space;
    if (par->format >= 0)
        out.PixelFormat = av::av_get_pix_fmt_name(AVPixelFormat(par->format));
    out.StreamStart =
        stream->start_time == AV_NOPTS_VALUE ? 0 : Seconds(stream->start_time, stream->time_base);
    size_t size = 0;
    const uint8_t* matrix = av::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit numbers, 36 bytes; anything shorter is not read.
    if (matrix && size >= 9 * sizeof(int32_t))
        out.Rotation = av::av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    out.HasMasteringDisplay = SideData(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
    out.HasContentLight = SideData(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);

    TCodecContextPtr context = OpenDecoder(stream, true);
    if (!context) {
        out.DecodeErrors = 1;
        return out;
    }
    TLumaReader reader;
    std::vector<uint8_t> luma;
    out.DecodeErrors = Decode(input.get(), index, context.get(), [&](const AVFrame* frame) {
        // Done for the first picture alone, before it is added to the list. Values the container
        // did give are kept: the picture's rotation counts only without a container matrix, its
        // colour fields only where the stream's are unspecified.
        if (out.Pictures.empty()) {
            // What the container left unsaid, the first picture may tell.
            if (av::av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
                out.HasMasteringDisplay = true;
            if (av::av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
                out.HasContentLight = true;
            const AVFrameSideData* turned =
                av::av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
            if (!matrix && turned && turned->size >= 9 * sizeof(int32_t))
                out.Rotation =
                    av::av_display_rotation_get(reinterpret_cast<const int32_t*>(turned->data));
            if (out.ColorRange == AVCOL_RANGE_UNSPECIFIED)
                out.ColorRange = frame->color_range;
            if (out.ColorPrimaries == AVCOL_PRI_UNSPECIFIED)
                out.ColorPrimaries = frame->color_primaries;
            if (out.ColorTransfer == AVCOL_TRC_UNSPECIFIED)
                out.ColorTransfer = frame->color_trc;
            if (out.ColorSpace == AVCOL_SPC_UNSPECIFIED)
                out.ColorSpace = frame->colorspace;
        }
        bool fullRange = false;
        TPicture picture{};
        if (reader.Read(frame, luma, fullRange)) {
            picture = Judge(luma, frame->width, frame->height, fullRange);
        } else {
            picture.Width = frame->width;
            picture.Height = frame->height;
            picture.Index = picture.MarkerCorner = -1;
            picture.TopLuma = NaN;
            ++out.DecodeErrors;
        }
        // Each decoded picture gets an entry, even one whose luma could not be read, so a place in
        // the list is the picture's number in output order.
        picture.Time = Seconds(frame->best_effort_timestamp, stream->time_base);
        out.Pictures.push_back(picture);
    });
    return out;
}

TAudioReadout ReadAudio(const std::string& file, int streamIndex) {
    TAudioReadout out;
    DecodeAudio(file, streamIndex, out);
    return out;
}

// Positive when the picture starts later than the sound: a first picture at 0 s and a first sample
// at 0.021 s give -0.021. DecodeAudio is called directly because its result tells a missing stream
// from one that starts at 0.
double StreamStartOffset(const std::string& file) {
    const TVideoReadout video = ReadVideo(file);
    TAudioReadout audio;
    if (video.Pictures.empty() || !DecodeAudio(file, -1, audio))
        return NaN;
    return video.Pictures.front().Time - audio.FirstSampleTime;
}

double SecondPictureTime(const TVideoReadout& video) {
    if (video.Pictures.empty())
        return NaN;
    const int first = video.Pictures.front().Index;
    // Pictures without a clear band are skipped, so one blurred picture is not taken for the
    // change. Indices 0, 0, -1, 1 at 0, 0.04, 0.08 and 0.12 s give 0.12.
    for (const TPicture& picture : video.Pictures)
        if (picture.Index >= 0 && picture.Index != first)
            return picture.Time;
    return NaN;
}

double PictureSoundOffset(const std::string& file) {
    TAudioReadout audio;
    if (!DecodeAudio(file, -1, audio))
        return NaN;
    // Positive when the picture changes after the sound is heard. If no picture change is found or
    // the sound never becomes audible, that side is NaN and so is the result.
    return SecondPictureTime(ReadVideo(file)) - audio.SoundOnset;
}

namespace {

// A file's pictures one at a time, their luma planes in display order.
class TLumaSource {
public:
    explicit TLumaSource(const std::string& file) : Input(OpenMedia(file)) {
        Index = Input ? PickStream(Input.get(), AVMEDIA_TYPE_VIDEO, -1) : -1;
        if (Index >= 0)
            Context = OpenDecoder(Input->streams[Index], false);
    }
    // To be checked before Next, which uses the decoder without testing it.
    bool Usable() const { return Context != nullptr; }

    // The next picture's plane; false at the end or when it cannot be read.
    bool Next(std::vector<uint8_t>& luma, int& w, int& h) {
        // Asks the decoder first and feeds it only when it has nothing ready, so frames still
        // waiting inside come out before more of the file is read.
        for (;;) {
            const int ret = av::avcodec_receive_frame(Context.get(), Frame.get());
            if (ret >= 0) {
                w = Frame->width;
                h = Frame->height;
                bool fullRange = false;
                const bool read = Reader.Read(Frame.get(), luma, fullRange);
                av::av_frame_unref(Frame.get());
                return read;
            }
            // Once flushed there is nothing left to feed, so any refusal ends the run; without
            // that check an EAGAIN would loop for good.
            if (ret != AVERROR(EAGAIN) || Flushed)
                return false;
            // A read that fails, at the end or earlier, starts the flush, and the loop goes on to
            // collect the pictures still held back.
            if (av::av_read_frame(Input.get(), Packet.get()) < 0) {
                Flushed = true;
                av::avcodec_send_packet(Context.get(), nullptr);
                continue;
            }
            if (Packet->stream_index == Index)
                av::avcodec_send_packet(Context.get(), Packet.get());
            av::av_packet_unref(Packet.get());
        }
    }

private:
    TInputContextPtr Input;
    int Index = -1;
    TCodecContextPtr Context;
    TPacketPtr Packet{av::av_packet_alloc()};
    TFramePtr Frame{av::av_frame_alloc()};
    TLumaReader Reader;
    bool Flushed = false;
};

// Structural similarity of two 8x8 windows that share a stride, from means, variances and
// covariance gathered in one pass. Equal windows give exactly the same numerator and denominator,
// so 1; flat windows of 100 and 110 differ in their means only and give about 0.995.
double WindowSsim(const uint8_t* a, const uint8_t* b, int stride) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const double va = a[y * stride + x], vb = b[y * stride + x];
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    const double n = 64, ma = sa / n, mb = sb / n;
    const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
    // Keep the quotient defined where both windows are black or flat, which would otherwise be 0 /
    // 0.
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    return (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
}

} // namespace

double LumaSsim(const std::string& reference, const std::string& file, int every) {
    TLumaSource a(reference), b(file);
    if (!a.Usable() || !b.Usable())
        return NaN;
    std::vector<uint8_t> x, y;
    double sum = 0;
    int64_t windows = 0;
    for (int64_t picture = 0;; ++picture) {
        int wa = 0, ha = 0, wb = 0, hb = 0;
        const bool more = a.Next(x, wa, ha);
        // Both must go on or both must end. Sizes are compared only while there are pictures, and
        // each side needs at least 8 samples to hold one window.
        if (more != b.Next(y, wb, hb) || (more && (wa != wb || ha != hb || wa < 8 || ha < 8)))
            return NaN;
        if (!more)
            break;
        // The skipped pictures have been decoded from both files by now, which keeps the pairs in
        // step. every = 5 measures pictures 0, 5, 10; a value below 1 counts as 1.
        if (picture % std::max(every, 1) != 0)
            continue;
        // Windows overlap by half: a 16x16 picture has starts 0, 4 and 8 each way, so 9 windows.
        // Samples past the last whole window are not measured, such as columns 16 and 17 at a
        // width of 18.
        for (int row = 0; row + 8 <= ha; row += 4)
            for (int col = 0; col + 8 <= wa; col += 4) {
                const size_t at = size_t(row) * size_t(wa) + size_t(col);
                sum += WindowSsim(x.data() + at, y.data() + at, wa);
                ++windows;
            }
    }
    // The mean is over windows, not over pictures. Without any window there is nothing to compare,
    // and the answer is NaN, not a perfect score.
    return windows ? sum / double(windows) : NaN;
}

} // namespace tessaly::test
