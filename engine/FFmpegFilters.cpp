// The video filter chain: a buffer source fed with decoded pictures, the chain given by
// "vfilters" (and a scale when the sizes differ), a buffer sink in the encoder's format.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVFilterHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

namespace tessaly {

int ParseFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                     AVFilterContext* to) {
    TFilterInOutPtr outputs(av::avfilter_inout_alloc());
    TFilterInOutPtr inputs(av::avfilter_inout_alloc());
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    outputs->name = av::av_strdup("in");
    outputs->filter_ctx = from;
    outputs->pad_idx = 0;
    inputs->name = av::av_strdup("out");
    inputs->filter_ctx = to;
    inputs->pad_idx = 0;
    // The parser takes the lists and hands back what it did not use.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int rc = av::avfilter_graph_parse_ptr(graph, chain.c_str(), &in, &out, nullptr);
    inputs.reset(in);
    outputs.reset(out);
    return rc;
}

void TCustomFFmpeg::ConfigureFilters(TInputStreamState& ist, TOutputStreamState& ost) {
    auto fail = [](const char* reason = nullptr) {
        throw FFMpegException(reason ? std::string("Error opening filters: ") + reason
                                     : std::string("Error opening filters!"));
    };
    if (S.Picture.CropTop || S.Picture.CropBottom || S.Picture.CropLeft || S.Picture.CropRight)
        fail("Cannot enable crop options and filters at the same time.");
    AVCodecContext* enc = ost.Setup->Codec.get();
    const AVCodecParameters* dec = ist.Stream->codecpar;
    ost.FilterGraph.reset(av::avfilter_graph_alloc());
    ost.FilterPicture.reset(av::av_frame_alloc());
    if (!ost.FilterGraph || !ost.FilterPicture)
        fail();
    AVFilterGraph* graph = ost.FilterGraph.get();

    const AVRational timeBase = ist.Stream->time_base;
    const AVRational aspect =
        dec->sample_aspect_ratio.num ? dec->sample_aspect_ratio : AVRational{0, 1};
    const std::string sourceArgs =
        FormatText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", dec->width,
                   dec->height, dec->format, timeBase.num, timeBase.den, aspect.num, aspect.den);
    if (av::avfilter_graph_create_filter(&ost.FilterInput, av::avfilter_get_by_name("buffer"),
                                         "src", sourceArgs.c_str(), nullptr, graph) < 0 ||
        av::avfilter_graph_create_filter(&ost.FilterOutput, av::avfilter_get_by_name("buffersink"),
                                         "out", nullptr, nullptr, graph) < 0)
        fail();
    const AVPixelFormat formats[] = {enc->pix_fmt};
    if (av::av_opt_set_bin(ost.FilterOutput, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                           sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0)
        fail();

    AVFilterContext* last = ost.FilterInput;
    const int innerWidth = enc->width - S.Picture.PadLeft - S.Picture.PadRight;
    const int innerHeight = enc->height - S.Picture.PadTop - S.Picture.PadBottom;
    const bool scaled = dec->width + S.Picture.PadLeft + S.Picture.PadRight != enc->width ||
                        dec->height + S.Picture.PadTop + S.Picture.PadBottom != enc->height;
    // A chain that keeps the size (a deinterlacer) sees the source's own lines: the scale
    // comes after it. One that changes the size is given the scaled picture, as always.
    std::string chain = S.Picture.VideoFilters;
    const bool scaleAfter = scaled && !chain.empty() && FiltersKeepFrameSize(chain);
    if (scaleAfter)
        chain += FormatText(",scale=%d:%d", innerWidth, innerHeight);
    if (scaled && !scaleAfter) {
        AVFilterContext* scale = nullptr;
        const std::string size = FormatText("%d:%d", innerWidth, innerHeight);
        if (av::avfilter_graph_create_filter(&scale, av::avfilter_get_by_name("scale"), "scale",
                                             size.c_str(), nullptr, graph) < 0 ||
            av::avfilter_link(last, 0, scale, 0) < 0)
            fail();
        last = scale;
    }
    if (!S.Picture.VideoFilters.empty()) {
        if (ParseFilterChain(graph, chain, last, ost.FilterOutput) < 0)
            fail();
    } else if (av::avfilter_link(last, 0, ost.FilterOutput, 0) < 0) {
        fail();
    }
    if (av::avfilter_graph_config(graph, nullptr) < 0)
        fail();

    const int linkWidth = av::av_buffersink_get_w(ost.FilterOutput);
    const int linkHeight = av::av_buffersink_get_h(ost.FilterOutput);
    const bool noPads =
        !(S.Picture.PadTop || S.Picture.PadBottom || S.Picture.PadLeft || S.Picture.PadRight);
    if (noPads || (linkWidth == S.Picture.FrameWidth && linkHeight == S.Picture.FrameHeight)) {
        enc->width = linkWidth + S.Picture.PadLeft + S.Picture.PadRight;
        enc->height = linkHeight + S.Picture.PadTop + S.Picture.PadBottom;
        return;
    }
    fail("Cannot enable pad options and the filters which resize frame at the same time. "
         "(crop, rotate, scale, transpose, etc.)");
}

void TCustomFFmpeg::FilterAndOutput(TOutputStreamState& ost, TInputStreamState& ist,
                                    AVFrame* frame) {
    if (av::av_buffersrc_add_frame_flags(ost.FilterInput, frame,
                                         frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) < 0) {
        Log(0, "Error while feeding the filter chain");
        return;
    }
    AVFrame* filtered = ost.FilterPicture.get();
    while (av::av_buffersink_get_frame(ost.FilterOutput, filtered) >= 0) {
        if (filtered->pts != AV_NOPTS_VALUE)
            ist.Pts = av::av_rescale_q(
                filtered->pts, av::av_buffersink_get_time_base(ost.FilterOutput), TimeBaseQ);
        DoFrameOut(ost, ist, filtered);
        av::av_frame_unref(filtered);
    }
}

} // namespace tessaly
