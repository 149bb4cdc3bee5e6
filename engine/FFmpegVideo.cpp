// The video output path: frame-rate control, crop, scale and pad into the encoder's
// geometry, encoding, two-pass statistics and the video statistics file.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/Colour.h"
#include "media/SwScaleHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

namespace tessaly {

namespace {

// The plane offsets of a point (x, y) of a picture, in bytes.
void PlaneOffsets(AVPixelFormat format, int x, int y, const int linesize[4], ptrdiff_t out[4]) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4; ++p)
        out[p] = 0;
    if (!desc)
        return;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        const bool chroma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int px = chroma ? x >> desc->log2_chroma_w : x;
        const int py = chroma ? y >> desc->log2_chroma_h : y;
        out[comp.plane] = ptrdiff_t(py) * linesize[comp.plane] + ptrdiff_t(px) * comp.step;
    }
}

// Fills a rectangle of a planar YUV picture with one colour.
void FillRect(AVFrame* picture, int x, int y, int width, int height, const TYuvColor& colour) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    if (!desc || width <= 0 || height <= 0 || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
        !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
        return;
    const int values[3] = {colour.Y, colour.U, colour.V};
    for (int p = 0; p < 3 && p < desc->nb_components; ++p) {
        const int hs = p ? desc->log2_chroma_w : 0, vs = p ? desc->log2_chroma_h : 0;
        const int x0 = x >> hs, y0 = y >> vs;
        const int x1 = -((-(x + width)) >> hs), y1 = -((-(y + height)) >> vs);
        for (int row = y0; row < y1; ++row)
            std::memset(picture->data[p] + ptrdiff_t(row) * picture->linesize[p] + x0, values[p],
                        size_t(x1 - x0));
    }
}

// The quantiser the source picture was coded with, in lambda units: the mean over its blocks
// of what the decoder exports. H.264's scale is logarithmic, MPEG's linear.
int DecodedQuality(const AVFrame* frame, int fallback) {
    const AVFrameSideData* data = av::av_frame_get_side_data(frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
    if (!data)
        return frame->quality > 0 ? frame->quality : fallback;
    const auto* params = reinterpret_cast<const AVVideoEncParams*>(data->data);
    double qp = params->qp;
    if (params->nb_blocks > 0) {
        double sum = 0;
        // Not the header's accessor: it checks the index through the library's logger, which
        // is not bound.
        const auto* blocks = reinterpret_cast<const uint8_t*>(params) + params->blocks_offset;
        for (unsigned i = 0; i < params->nb_blocks; ++i)
            sum += params->qp + reinterpret_cast<const AVVideoBlockParams*>(
                                    blocks + size_t(i) * params->block_size)
                                    ->delta_qp;
        qp = sum / params->nb_blocks;
    }
    double scale = 0;
    if (params->type == AV_VIDEO_ENC_PARAMS_MPEG2)
        scale = qp;
    else if (params->type == AV_VIDEO_ENC_PARAMS_H264)
        scale = std::pow(2.0, (qp - 12) / 6);
    if (!(scale > 0))
        return frame->quality > 0 ? frame->quality : fallback;
    return int(std::lrint(std::clamp(scale, 1.0, 31.0) * FF_QP2LAMBDA));
}

bool TakesSourceColours(AVCodecID id) {
    return id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1 || id == AV_CODEC_ID_VP9 ||
           id == AV_CODEC_ID_H264;
}

// A picture in the encoder's format and size with buffers of its own; bufferFailure is the
// error when the buffers cannot be had.
TFramePtr NewPicture(const AVCodecContext* codec, const char* bufferFailure) {
    TFramePtr picture(av::av_frame_alloc());
    if (!picture)
        throw FFMpegException("Cannot allocate temp picture, check pix fmt");
    picture->format = codec->pix_fmt;
    picture->width = codec->width;
    picture->height = codec->height;
    if (av::av_frame_get_buffer(picture.get(), 0) < 0)
        throw FFMpegException(bufferFailure);
    return picture;
}

// A scaler that also brings the samples from one range to the other (sws_getCachedContext
// leaves the ranges to the pixel formats' names).
TSwsContextPtr NewScaler(const TOutputStreamState::TScalerShape& shape) {
    TSwsContextPtr scaler(av::sws_alloc_context());
    if (!scaler)
        return scaler;
    SwsContext* s = scaler.get();
    const std::pair<const char*, int64_t> values[] = {
        {"srcw", shape.Width},           {"srch", shape.Height},
        {"src_format", shape.Format},    {"dstw", shape.ToWidth},
        {"dsth", shape.ToHeight},        {"dst_format", shape.ToFormat},
        {"sws_flags", shape.Flags},      {"src_range", shape.FullRange},
        {"dst_range", shape.ToFullRange}};
    for (const auto& [name, value] : values)
        if (av::av_opt_set_int(s, name, value, 0) < 0)
            return {};
    if (av::sws_init_context(s, nullptr, nullptr) < 0)
        return {};
    return scaler;
}

} // namespace

int64_t FrameInterval(const AVStream* stream, AVRational timeBase) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return av::av_rescale_q(1, AVRational{rate.den, rate.num}, timeBase);
}

int64_t PictureDuration(const TInputStreamState& ist, const AVFrame* frame) {
    if (frame->pkt_duration > 0)
        return av::av_rescale_q(frame->pkt_duration, ist.Stream->time_base, TimeBaseQ);
    return FrameInterval(ist.Stream, TimeBaseQ);
}

// The range, primaries, transfer and matrix the encoder writes describe the pixels it is given:
// full-range sources are brought to the encoder's range, HDR sources for an 8-bit encoder are
// tone-mapped to BT.709, and deeper encoders of the codecs that carry HDR keep it with the
// mastering display's levels.
void TVideoPath::DescribeColours(TOutputStreamState& ost, const TInputStreamState& ist) {
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const TStatedColours in = StatedColours(ist.Stream->codecpar);
    ost.FullRangeOut =
        JpegPixelFormat(encoder->pix_fmt) || encoder->color_range == AVCOL_RANGE_JPEG;
    const bool untagged = encoder->color_primaries == AVCOL_PRI_UNSPECIFIED &&
                          encoder->color_trc == AVCOL_TRC_UNSPECIFIED &&
                          encoder->colorspace == AVCOL_SPC_UNSPECIFIED;
    ost.ToneMap = untagged && HighDynamicRange(in.Transfer) && SampleDepth(encoder->pix_fmt) <= 8;
    if (ost.ToneMap) {
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = ost.FullRangeOut ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        Session.Log(1,
                    FormatText("Stream #%d.%d: HDR (%s) tone-mapped to BT.709 for an 8-bit encoder",
                               ist.FileIndex, ist.Index, av::av_color_transfer_name(in.Transfer)));
        return;
    }
    if (!TakesSourceColours(encoder->codec_id) || !untagged)
        return;
    encoder->color_primaries = in.Primaries;
    encoder->color_trc = in.Transfer;
    encoder->colorspace = in.Space;
    if (encoder->color_range == AVCOL_RANGE_UNSPECIFIED)
        encoder->color_range = ost.FullRangeOut                      ? AVCOL_RANGE_JPEG
                               : in.Range == AVCOL_RANGE_UNSPECIFIED ? AVCOL_RANGE_UNSPECIFIED
                                                                     : AVCOL_RANGE_MPEG;
    if (!HighDynamicRange(in.Transfer))
        return;
    const THdrLevels levels = StreamHdrLevels(ist.Stream);
    if (!levels.Any())
        return;
    if (!AddHdrLevels(ost.Stream, levels))
        throw FFMpegException("av_mallocz fail");
    // The encoders that write the levels into the bitstream take them among their own
    // parameters, after the user's.
    const char* name = ost.Setup->Encoder ? ost.Setup->Encoder->name : "";
    std::string key, params;
    if (std::strcmp(name, "libx265") == 0) {
        key = "x265-params";
        params = X265HdrParams(levels);
    } else if (std::strcmp(name, "libsvtav1") == 0) {
        key = "svtav1-params";
        params = "enable-hdr=1:" + SvtAv1HdrParams(levels);
    }
    if (key.empty() || !encoder->priv_data)
        return;
    if (!AddEncoderParams(encoder, key.c_str(), params))
        Session.Log(0, FormatText("Stream #%d.%d: the encoder did not take the HDR levels (%s)",
                                  ist.FileIndex, ist.Index, params.c_str()));
}

std::string EncoderParams(const AVCodecContext* codec, const char* key) {
    std::string params;
    uint8_t* given = nullptr;
    if (codec->priv_data && av::av_opt_get(codec->priv_data, key, 0, &given) >= 0 && given) {
        params = reinterpret_cast<const char*>(given);
        av::av_free(given);
    }
    return params;
}

bool AddEncoderParams(AVCodecContext* codec, const char* key, const std::string& params) {
    const std::string given = EncoderParams(codec, key);
    return codec->priv_data &&
           av::av_opt_set(codec->priv_data, key,
                          (given.empty() ? params : given + ":" + params).c_str(), 0) >= 0;
}

void TVideoPath::SetUp(TOutputStreamState& ost, TInputStreamState& ist) {
    const AVCodecContext* codec = ost.Setup->Codec.get();
    const AVCodecParameters* in = ist.Stream->codecpar;
    ost.VideoCrop =
        S.Picture.CropTop || S.Picture.CropBottom || S.Picture.CropLeft || S.Picture.CropRight;
    ost.VideoPad =
        S.Picture.PadTop || S.Picture.PadBottom || S.Picture.PadLeft || S.Picture.PadRight;
    ost.VideoResample = !(in->width + S.Picture.PadLeft + S.Picture.PadRight - S.Picture.CropLeft -
                                  S.Picture.CropRight ==
                              codec->width &&
                          in->height + S.Picture.PadTop + S.Picture.PadBottom - S.Picture.CropTop -
                                  S.Picture.CropBottom ==
                              codec->height &&
                          codec->pix_fmt == in->format);
    ost.TopBand = S.Picture.CropTop;
    ost.LeftBand = S.Picture.CropLeft;
    ost.OutPadTop = S.Picture.PadTop;
    ost.OutPadBottom = S.Picture.PadBottom;
    ost.OutPadLeft = S.Picture.PadLeft;
    ost.OutPadRight = S.Picture.PadRight;
    if (codec->pix_fmt == AV_PIX_FMT_NONE || codec->width <= 0 || codec->height <= 0)
        throw FFMpegException("Cannot allocate temp picture, check pix fmt");
    DescribeColours(ost, ist);
    // A single picture with no sound becomes a video of the still's length.
    const AVInputFormat* demuxer = Session.InputFiles[ist.FileIndex]->iformat;
    const std::string_view demuxerName = demuxer ? demuxer->name : "";
    bool sound = false;
    for (const TOutputStreamSetup& stream : Session.OutputFiles[ost.FileIndex]->Streams)
        sound = sound || stream.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    ost.Still = !sound && (demuxerName == "image2" || demuxerName.ends_with("_pipe")) &&
                ist.Stream->duration <= 1 && ist.Stream->nb_frames <= 1;
    if (S.Picture.AutoRotate)
        ost.Orientation = StreamOrientation(ist.Stream);
    if (!ost.Orientation.Upright())
        Session.Log(1, FormatText("Stream #%d.%d: turned upright (%d degrees%s)", ist.FileIndex,
                                  ist.Index, ost.Orientation.Degrees(),
                                  ost.Orientation.Mirrored ? ", mirrored" : ""));
    if (S.Picture.FiltersInUse || !ost.Orientation.Upright() || ost.ToneMap)
        ConfigureFilters(ist, ost);
    ost.PictTmp =
        NewPicture(codec, ost.VideoResample ? "Cannot allocate temp picture, check pix fmt"
                                            : "avpicture_alloc fail");
    int64_t flags = 0;
    if (Session.ScalerOptions &&
        av::av_opt_get_int(Session.ScalerOptions.get(), "sws_flags", 0, &flags) >= 0)
        S.Picture.SwsFlags = int(flags);
}

void TVideoPath::OpenPassLog(TOutputStreamState& ost, TEncoderState& enc, int globalIndex) {
    AVCodecContext* codec = ost.Setup->Codec.get();
    std::string name =
        FormatText("%s-%d.log",
                   S.Coding.PassLogFile.empty() ? "ffmpeg2pass" : S.Coding.PassLogFile.c_str(),
                   globalIndex)
            .substr(0, 1023);
    // Encoders that keep their own statistics file (libx264's "stats") are pointed at ours;
    // they write and read it themselves.
    if (codec->priv_data && av::av_opt_find(codec->priv_data, "stats", nullptr, 0, 0)) {
        if (codec->flags & AV_CODEC_FLAG_PASS2) {
            std::error_code ec;
            if (!std::filesystem::exists(name, ec))
                throw FFMpegException("creat open fail: " + name);
            if (std::filesystem::file_size(name, ec) == 0 || ec)
                throw FFMpegException("Two-pass statistics are empty (run the first pass "
                                      "again): " +
                                      name);
        }
        if (av::av_opt_set(codec->priv_data, "stats", name.c_str(), 0) < 0)
            throw FFMpegException("creat file fail: " + name);
        return;
    }
    if (codec->flags & AV_CODEC_FLAG_PASS1) {
        enc.LogFile.reset(std::fopen(name.c_str(), "w"));
        if (!enc.LogFile)
            throw FFMpegException("creat file fail: " + name);
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "r"), fclose);
    if (!file)
        throw FFMpegException("creat open fail: " + name);
    std::fseek(file.get(), 0, SEEK_END);
    long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    TLibraryMemoryPtr<char> text(static_cast<char*>(av::av_malloc(size_t(std::max(size, 0L)) + 1)));
    if (!text)
        throw FFMpegException("Could not allocate log buffer");
    size_t got = std::fread(text.get(), 1, size_t(std::max(size, 0L)), file.get());
    text.get()[got] = '\0';
    // The encoders' statistics parser reads past an empty text.
    if (got == 0)
        throw FFMpegException("Two-pass statistics are empty (run the first pass again): " + name);
    // The encoder's context owns it from here (freed with the opened codec).
    av::av_freep(&codec->stats_in);
    codec->stats_in = text.release();
    ost.LogFileName = name;
}

// The MPEG-family encoders' rate control frees its state twice when it cannot plan pass 2
// from the statistics (a damaged text, or a bit rate below what the headers alone need), and
// the heap is corrupted. Their statistics are checked first so that such a plan fails here.
void TVideoPath::CheckPassStatistics(const AVCodecContext* codec, const std::string& fileName) {
    static const AVCodecID family[] = {
        AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
        AV_CODEC_ID_H261,       AV_CODEC_ID_H263,       AV_CODEC_ID_H263P,
        AV_CODEC_ID_MSMPEG4V2,  AV_CODEC_ID_MSMPEG4V3,  AV_CODEC_ID_WMV1,
        AV_CODEC_ID_WMV2,       AV_CODEC_ID_FLV1,       AV_CODEC_ID_RV10,
        AV_CODEC_ID_RV20,       AV_CODEC_ID_MJPEG,      AV_CODEC_ID_AMV,
        AV_CODEC_ID_SPEEDHQ};
    if (!(codec->flags & AV_CODEC_FLAG_PASS2) || !codec->stats_in ||
        std::find(std::begin(family), std::end(family), codec->codec_id) == std::end(family))
        return;
    const std::string damaged = "Two-pass statistics are damaged: " + fileName;
    std::vector<std::string_view> entries;
    std::string_view text(codec->stats_in);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view entry = text.substr(start, end - start);
        if (entry.find_first_not_of(" \t\r\n") != std::string_view::npos)
            entries.push_back(entry);
        start = end + 1;
    }
    if (entries.empty())
        throw FFMpegException(damaged);
    double constantBits = 0;
    for (std::string_view entry : entries) {
        const std::string line(entry);
        int in, out, type, itex, ptex, mv, misc, fcode, bcode, icount, skip, hbits;
        float q;
        long long mcVar, var;
        if (std::sscanf(line.c_str(),
                        " in:%d out:%d type:%d q:%f itex:%d ptex:%d mv:%d misc:%d fcode:%d "
                        "bcode:%d mc-var:%lld var:%lld icount:%d skipcount:%d hbits:%d",
                        &in, &out, &type, &q, &itex, &ptex, &mv, &misc, &fcode, &bcode, &mcVar,
                        &var, &icount, &skip, &hbits) != 15 ||
            in < 0 || size_t(in) >= entries.size() + 1 || type < AV_PICTURE_TYPE_I ||
            type > AV_PICTURE_TYPE_B || !(q > 0) || itex < 0 || ptex < 0 || mv < 0 || misc < 0)
            throw FFMpegException(damaged);
        constantBits += double(mv) + misc;
    }
    const double seconds =
        double(entries.size()) * av_q2d(codec->time_base) * std::max(codec->ticks_per_frame, 1);
    if (double(codec->bit_rate) * seconds < constantBits)
        throw FFMpegException(FormatText("Bit rate %lld is too low for the two-pass statistics "
                                         "in %s",
                                         static_cast<long long>(codec->bit_rate),
                                         fileName.c_str()));
}

// A frame with the decoded picture's buffers and nothing else of it: its side data, colour
// fields and metadata stay with the decoder, so encoders see what they saw in a copy.
AVFrame* TVideoPath::ViewOf(TOutputStreamState& ost, const AVFrame* frame) {
    if (!ost.PictView) {
        ost.PictView.reset(av::av_frame_alloc());
        if (!ost.PictView)
            throw FFMpegException("av_malloc failed");
    }
    AVFrame* view = ost.PictView.get();
    av::av_frame_unref(view);
    view->format = frame->format;
    view->width = frame->width;
    view->height = frame->height;
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        view->data[p] = frame->data[p];
        view->linesize[p] = frame->linesize[p];
        if (frame->buf[p] && !(view->buf[p] = av::av_buffer_ref(frame->buf[p])))
            throw FFMpegException("av_malloc failed");
    }
    return view;
}

// The picture to draw the next one into: every pixel is drawn again, so one an encoder (or
// the encode thread) still holds is swapped for a spare it has let go of, or a new one.
AVFrame* TVideoPath::DrawablePicture(TOutputStreamState& ost) {
    if (av::av_frame_is_writable(ost.PictTmp.get()))
        return ost.PictTmp.get();
    const auto spare =
        std::find_if(ost.PictSpares.begin(), ost.PictSpares.end(),
                     [](const TFramePtr& f) { return av::av_frame_is_writable(f.get()); });
    if (spare != ost.PictSpares.end()) {
        std::swap(ost.PictTmp, *spare);
        return ost.PictTmp.get();
    }
    // As many as are held at once: the queue to the encode thread and the encoder's delay.
    constexpr size_t MaxSpares = 32;
    TFramePtr fresh =
        NewPicture(ost.Setup->Codec.get(), "Cannot allocate temp picture, check pix fmt");
    if (ost.PictSpares.size() < MaxSpares)
        ost.PictSpares.push_back(std::move(ost.PictTmp));
    ost.PictTmp = std::move(fresh);
    return ost.PictTmp.get();
}

// The decoded picture in the encoder's geometry and format (cropped, scaled, padded); the
// decoded picture itself (passThrough) when it already is.
AVFrame* TVideoPath::EncoderPicture(TOutputStreamState& ost, AVFrame* frame, bool& passThrough) {
    const AVCodecContext* encoder = ost.Setup->Codec.get();
    // Crop: a view of the decoded picture, moved by the bands.
    const AVPixelFormat inFormat = AVPixelFormat(frame->format);
    uint8_t* source[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    if (ost.VideoCrop) {
        ptrdiff_t offsets[4];
        PlaneOffsets(inFormat, ost.LeftBand, ost.TopBand, frame->linesize, offsets);
        for (int p = 0; p < 4; ++p)
            if (source[p])
                source[p] += offsets[p];
    }
    const int sourceWidth = frame->width - S.Picture.CropLeft - S.Picture.CropRight;
    const int sourceHeight = frame->height - S.Picture.CropTop - S.Picture.CropBottom;
    const int innerWidth = encoder->width - ost.OutPadLeft - ost.OutPadRight;
    const int innerHeight = encoder->height - ost.OutPadTop - ost.OutPadBottom;
    const bool sourceFullRange = FullRange(inFormat, frame->color_range);
    const bool resample = ost.VideoResample || sourceWidth != innerWidth ||
                          sourceHeight != innerHeight || inFormat != encoder->pix_fmt ||
                          sourceFullRange != ost.FullRangeOut;

    // A picture that is already the encoder's goes as it is: the encoder gets a reference to
    // the decoder's buffers, not a copy.
    passThrough = !resample && !ost.VideoCrop && !ost.VideoPad && frame->buf[0] &&
                  !frame->extended_buf && frame->width == encoder->width &&
                  frame->height == encoder->height;
    AVFrame* picture = passThrough ? ViewOf(ost, frame) : DrawablePicture(ost);
    if (!passThrough) {
        uint8_t* target[4] = {picture->data[0], picture->data[1], picture->data[2],
                              picture->data[3]};
        if (ost.VideoPad) {
            ptrdiff_t offsets[4];
            PlaneOffsets(encoder->pix_fmt, ost.OutPadLeft, ost.OutPadTop, picture->linesize,
                         offsets);
            for (int p = 0; p < 4; ++p)
                if (target[p])
                    target[p] += offsets[p];
        }
        if (resample) {
            const TOutputStreamState::TScalerShape shape{
                sourceWidth,      sourceHeight,       inFormat,        innerWidth,      innerHeight,
                encoder->pix_fmt, S.Picture.SwsFlags, sourceFullRange, ost.FullRangeOut};
            if (!ost.Scaler || !(shape == ost.ScalerShape)) {
                ost.Scaler = NewScaler(shape);
                ost.ScalerShape = shape;
            }
            if (!ost.Scaler)
                throw FFMpegException("Cannot get resampling context");
            av::sws_scale(ost.Scaler.get(), source, frame->linesize, 0, sourceHeight, target,
                          picture->linesize);
        } else {
            av::av_image_copy(target, picture->linesize, const_cast<const uint8_t**>(source),
                              frame->linesize, encoder->pix_fmt, innerWidth, innerHeight);
        }
    }
    if (ost.VideoPad) {
        const int w = encoder->width, h = encoder->height;
        FillRect(picture, 0, 0, w, ost.OutPadTop, S.Picture.PadColor);
        FillRect(picture, 0, h - ost.OutPadBottom, w, ost.OutPadBottom, S.Picture.PadColor);
        FillRect(picture, 0, ost.OutPadTop, ost.OutPadLeft, innerHeight, S.Picture.PadColor);
        FillRect(picture, w - ost.OutPadRight, ost.OutPadTop, ost.OutPadRight, innerHeight,
                 S.Picture.PadColor);
    }
    return picture;
}

int TVideoPath::Out(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const double tb = av_q2d(encoder->time_base);
    const double syncTime = double(ost.SyncSource->Pts - S.Timing.StartTime) / 1000000;
    // Passed-through times: no duplicates, and a picture not after the last one is dropped.
    const int method = ost.Setup->PassTimestamps ? 2 : S.Coding.VideoSyncMethod;
    const bool constantRate = method != 2 && (method > 0 || (method != 0 && tb > 0.001));
    int nb = 1;   // slots this picture takes
    int fill = 0; // slots before it, which show the picture before it
    if (constantRate) {
        // Each slot shows the picture on screen at its time, as a player would: this one takes
        // its nearest slot and the ones before it keep showing the previous picture.
        const double vdelta = syncTime / tb - double(ost.SyncOpts);
        if (vdelta < -0.5)
            nb = 0;
        else if (vdelta >= 0.5)
            fill = int(std::lrint(std::min(vdelta, 1e9)));
        // Nothing shown yet (pictures that start after the sound): the first one fills in.
        if (!ost.HeldPicture) {
            nb += fill;
            fill = 0;
        }
        if (nb == 0) {
            ++Session.Run->DropCount;
            if (S.Diagnostics.Verbose > 2)
                Session.Log(1, "*** drop!");
        } else if (nb + fill > 1) {
            Session.Run->DupCount += nb + fill - 1;
            if (S.Diagnostics.Verbose > 2)
                Session.Log(1, FormatText("*** %d dup!", nb + fill - 1));
        }
    } else if (method == 2) {
        if (syncTime / tb - double(ost.SyncOpts) < -1.1)
            nb = 0;
        else
            ost.SyncOpts = std::llrint(syncTime / tb);
    } else {
        ost.SyncOpts = std::llrint(syncTime / tb);
    }
    int total = std::min(nb + fill, S.Timing.MaxFrames[flVideo] - ost.FrameNumber);
    // Nothing is shown past the recording time: a timestamp jump is filled only up to it (a
    // broken one would otherwise give millions of copies before the loop looks at the time
    // again), and the pictures a decoder and its threads still held when the loop stopped
    // reading are left out.
    if (S.Timing.RecordingTime != INT64_MAX && tb > 0) {
        const double room =
            std::ceil(double(S.Timing.RecordingTime) / 1000000 / tb) - double(ost.SyncOpts);
        total = int(std::clamp(room, 0.0, double(total)));
    }
    if (total <= 0)
        return 0;
    fill = std::min(fill, total);
    nb = total - fill;
    ShowHeldPicture(ost, fill);
    if (nb <= 0)
        return 0;

    bool passThrough = false;
    AVFrame* picture = EncoderPicture(ost, frame, passThrough);

    // Each picture lasts one tick of a constant rate, or its source's own time when times go
    // through; the muxer is told, so the last picture keeps its time too.
    int64_t duration = 1;
    const int64_t shown = ost.Still ? S.Timing.StillDuration : PictureDuration(ist, frame);
    if (!constantRate) {
        if (shown > 0)
            duration = std::max<int64_t>(1, av::av_rescale_q(shown, TimeBaseQ, encoder->time_base));
    }
    int frameSize = 0;
    picture->interlaced_frame = frame->interlaced_frame;
    const int interlacedFlags = AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    picture->top_field_first =
        (Session.CodecOptions[0]->flags & interlacedFlags) && S.Picture.TopFieldFirst != -1
            ? S.Picture.TopFieldFirst
            : frame->top_field_first;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->quality = S.Coding.SameQuality ? DecodedQuality(frame, encoder->global_quality)
                                            : encoder->global_quality;
    for (int i = 0; i < nb && !Session.StopRequested; ++i)
        SubmitPicture(ost, picture, duration, &frameSize);
    // The picture shows until the next one's slot, or at the end until its own time is over.
    if (constantRate) {
        if (!ost.HeldPicture && !(ost.HeldPicture = TFramePtr(av::av_frame_alloc())))
            throw FFMpegException("av_malloc failed");
        av::av_frame_unref(ost.HeldPicture.get());
        if (av::av_frame_ref(ost.HeldPicture.get(), picture) < 0)
            throw FFMpegException("av_malloc failed");
        ost.HeldUntil = syncTime + (shown > 0 ? double(shown) / 1000000 : tb);
    }
    // The encoder has its own references: the decoder's picture is not held past this one.
    if (passThrough)
        av::av_frame_unref(picture);
    return frameSize;
}

void TVideoPath::SubmitPicture(TOutputStreamState& ost, AVFrame* picture, int64_t duration,
                               int* lastSize) {
    picture->pts = ost.SyncOpts;
    picture->pkt_duration = duration;
    Session.Run->Transcoder->SubmitEncode(ost, picture, lastSize);
    if (Session.PostHookFlags & PostHookPreview)
        TPictureHooks(Session).Preview(
            picture, av::av_rescale_q(ost.SyncOpts, ost.Setup->Codec->time_base, TimeBaseQ));
    ost.SyncOpts += 1;
    ost.FrameNumber += 1;
}

void TVideoPath::ShowHeldPicture(TOutputStreamState& ost, int slots) {
    for (int i = 0; i < slots && ost.HeldPicture && !Session.StopRequested; ++i)
        SubmitPicture(ost, ost.HeldPicture.get(), 1);
}

void TVideoPath::HoldLast(TOutputStreamState& ost) {
    if (!ost.HeldPicture || Session.StopRequested)
        return;
    const AVCodecContext* encoder = ost.Setup->Codec.get();
    const double tb = av_q2d(encoder->time_base);
    double until = ost.HeldUntil;
    if (S.Timing.RecordingTime != INT64_MAX)
        until = std::min(until, double(S.Timing.RecordingTime) / 1000000);
    const double slots = std::min(std::round(until / tb) - double(ost.SyncOpts),
                                  double(S.Timing.MaxFrames[flVideo] - ost.FrameNumber));
    if (slots > 0)
        ShowHeldPicture(ost, int(std::min(slots, 1e7)));
    ost.HeldPicture.reset();
}

} // namespace tessaly
