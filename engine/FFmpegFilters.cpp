// The video filter chain: a buffer source fed with decoded pictures, the chain given by
// "vfilters" (and a scale when the sizes differ), a buffer sink in the encoder's format.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVFilterHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/Colour.h"
#include "media/Orientation.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace tessaly {

// Builds the graph that pictures pass through on their way to the encoder, and turns chain text
// into linked filters for sound as well as video. ConfigureFilters has to run before Filter, as it
// makes the graph, its two ends and the one frame Filter reuses for output. It also writes the
// size the chain yields into the encoder's context, so it belongs before the encoder is opened.
// Filter then feeds a picture, or null to flush, and passes whatever comes out to DoFrameOut.
int ParseFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                     AVFilterContext* to) {
    TFilterInOutPtr outputs(av::avfilter_inout_alloc());
    TFilterInOutPtr inputs(av::avfilter_inout_alloc());
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    // The names are seen from outside the chain: "in" is the source's output, which feeds the
    // chain's open start, and "out" is the sink's input. They are also the labels the parser gives
    // to unlabelled ends.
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
    // Taking the lists back frees what is left of them on failure as well as on success.
    inputs.reset(in);
    outputs.reset(out);
    return rc;
}

namespace {

// The chain without the filters of those names (a chain of plain "name=options" links); said
// names each one it leaves out.
std::string WithoutFilters(const std::string& chain, std::initializer_list<std::string_view> names,
                           const std::function<void(const std::string&)>& said) {
    std::string kept;
    size_t start = 0;
    // "yadif=1,hflip" without yadif gives "hflip". Only the part before '=' is compared, and empty
    // links are dropped, so no stray comma is left. After the last link start is one past the
    // size, which ends the loop.
    while (start <= chain.size()) {
        size_t end = chain.find(',', start);
        if (end == std::string::npos)
            end = chain.size();
        const std::string link = chain.substr(start, end - start);
        const std::string name = link.substr(0, link.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end())
            said(name);
        else if (!link.empty())
            kept += (kept.empty() ? "" : ",") + link;
        start = end + 1;
    }
    return kept;
}

} // namespace

// Settles the order of the steps: tone mapping, turning upright, scaling, then the user's chain,
// with the scaling moved behind a chain that keeps the size. Each failure throws, so nothing after
// a call to fail runs.
void TVideoPath::ConfigureFilters(TInputStreamState& ist, TOutputStreamState& ost) {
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

    // Filter passes frames on with their pts untouched, so those must count in this base.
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
    // The sink accepts the encoder's format alone, which makes the library convert at the end of
    // the chain if needed. The option belongs to the filter's private part, hence the search in
    // children.
    const AVPixelFormat formats[] = {enc->pix_fmt};
    if (av::av_opt_set_bin(ost.FilterOutput, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                           sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0)
        fail();

    AVFilterContext* last = ost.FilterInput;
    // Pads are not drawn by this graph, so the scale aims at the area inside them: 1920x1080 with
    // 60 lines of pad above and below leaves 1920x960.
    const int innerWidth = enc->width - S.Picture.PadLeft - S.Picture.PadRight;
    const int innerHeight = enc->height - S.Picture.PadTop - S.Picture.PadBottom;
    // Turned upright first, the picture is as tall as the source is wide.
    const bool sideways = ost.Orientation.Sideways();
    // A 1920x1080 source that is turned counts as 1080x1920, so an encoder of that size needs no
    // scale.
    const int shownWidth = sideways ? dec->height : dec->width;
    const int shownHeight = sideways ? dec->width : dec->height;
    const bool scaled = shownWidth + S.Picture.PadLeft + S.Picture.PadRight != enc->width ||
                        shownHeight + S.Picture.PadTop + S.Picture.PadBottom != enc->height;
    // A chain that keeps the size (a deinterlacer) sees the source's own lines: the scale
    // comes after it. One that changes the size is given the scaled picture, as always.
    std::string chain = S.Picture.VideoFilters;
    // Deinterlacers look at the lines around each line: a picture of fewer has no fields.
    if (shownWidth < 4 || shownHeight < 4)
        chain = WithoutFilters(chain, {"bwdif", "yadif", "w3fdif"}, [&](const std::string& name) {
            Session.Log(
                1, FormatText("Stream #%d.%d: %s left out: the picture (%dx%d) is too small for "
                              "it",
                              ist.FileIndex, ist.Index, name.c_str(), shownWidth, shownHeight));
        });
    const bool scaleAfter = scaled && !chain.empty() && TCustomFFmpeg::FiltersKeepFrameSize(chain);
    // From 1920x1080 to 1280x720, "yadif" becomes "yadif,scale=1280:720".
    if (scaleAfter)
        chain += FormatText(",scale=%d:%d", innerWidth, innerHeight);
    // HDR is mapped to SDR first, on the source's own samples; then turned upright.
    std::string upright = UprightFilters(ost.Orientation);
    if (ost.ToneMap)
        upright =
            ToneMapFilters(enc->pix_fmt, ost.FullRangeOut) + (upright.empty() ? "" : "," + upright);
    // These steps exist only as text, so a scale that goes first must be text too, to land between
    // them and the user's chain. If the scale goes after, chain already ends with it.
    if (!upright.empty()) {
        std::string before = upright;
        if (scaled && !scaleAfter)
            before += FormatText(",scale=%d:%d", innerWidth, innerHeight);
        chain = chain.empty() ? before : before + "," + chain;
    } else if (scaled && !scaleAfter) {
        AVFilterContext* scale = nullptr;
        const std::string size = FormatText("%d:%d", innerWidth, innerHeight);
        if (av::avfilter_graph_create_filter(&scale, av::avfilter_get_by_name("scale"), "scale",
                                             size.c_str(), nullptr, graph) < 0 ||
            av::avfilter_link(last, 0, scale, 0) < 0)
            fail();
        // Whatever follows is linked from the scale instead of from the source.
        last = scale;
    }
    // With no chain at all the source, or the scale, is linked straight to the sink.
    if (!chain.empty()) {
        if (ParseFilterChain(graph, chain, last, ost.FilterOutput) < 0)
            fail();
    } else if (av::avfilter_link(last, 0, ost.FilterOutput, 0) < 0) {
        fail();
    }
    if (av::avfilter_graph_config(graph, nullptr) < 0)
        fail();

    // The sink knows its size only once the graph is configured.
    const int linkWidth = av::av_buffersink_get_w(ost.FilterOutput);
    const int linkHeight = av::av_buffersink_get_h(ost.FilterOutput);
    const bool noPads =
        !(S.Picture.PadTop || S.Picture.PadBottom || S.Picture.PadLeft || S.Picture.PadRight);
    // Without pads the encoder takes whatever size the chain gives: "scale=640:360" makes it
    // 640x360. With pads the result must still be FrameWidth by FrameHeight, and the pads are then
    // added back around it.
    if (noPads || (linkWidth == S.Picture.FrameWidth && linkHeight == S.Picture.FrameHeight)) {
        enc->width = linkWidth + S.Picture.PadLeft + S.Picture.PadRight;
        enc->height = linkHeight + S.Picture.PadTop + S.Picture.PadBottom;
        return;
    }
    fail("Cannot enable pad options and the filters which resize frame at the same time. "
         "(crop, rotate, scale, transpose, etc.)");
}

// One picture in may give none or several out, as a deinterlacer can hold a picture back or make
// two of one. KEEP_REF leaves the caller its frame.
void TVideoPath::Filter(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    if (av::av_buffersrc_add_frame_flags(ost.FilterInput, frame,
                                         frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) < 0) {
        Session.Log(0, "Error while feeding the filter chain");
        return;
    }
    AVFrame* filtered = ost.FilterPicture.get();
    while (av::av_buffersink_get_frame(ost.FilterOutput, filtered) >= 0) {
        // Filters may change the time base, so the sink's is used and not the stream's. A picture
        // without a pts leaves ist.Pts as it was.
        if (filtered->pts != AV_NOPTS_VALUE)
            ist.Pts = av::av_rescale_q(
                filtered->pts, av::av_buffersink_get_time_base(ost.FilterOutput), TimeBaseQ);
        Session.Run->Transcoder->DoFrameOut(ost, ist, filtered);
        // The same frame is filled on each turn, so its buffers must be let go first.
        av::av_frame_unref(filtered);
    }
}

} // namespace tessaly
