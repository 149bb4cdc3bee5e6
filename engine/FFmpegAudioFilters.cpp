// The sound's filter chain ("af"): a buffer source fed with decoded sound, the user's chain, a
// format step to what the encoder takes, a buffer sink. Built for the shape of the frames it
// takes and rebuilt, after draining, when a decoder changes that shape mid-stream.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVFilterHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

namespace tessaly {

namespace {

// Runs decoded sound through a graph that is built when the first frame arrives. Filter is the way
// in for each frame: it settles the layout, drains and drops a graph whose recorded shape differs,
// has ConfigureAudioFilters build a new one, feeds it, and lets PullFilteredAudio hand the results
// to Out. A null frame ends the sound by flushing the graph and dropping it. AudioFilterInput and
// AudioFilterOutput belong to AudioGraph, so they are valid only as long as it is.
std::string LayoutText(const AVChannelLayout& layout) {
    char text[128] = "";
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        AVChannelLayout normal{};
        av::av_channel_layout_default(&normal, layout.nb_channels);
        av::av_channel_layout_describe(&normal, text, sizeof text);
        av::av_channel_layout_uninit(&normal);
    } else {
        av::av_channel_layout_describe(&layout, text, sizeof text);
    }
    return text;
}

} // namespace

void TAudioPath::ConfigureAudioFilters(TOutputStreamState& ost, const AVFrame* shape) {
    auto fail = [](const std::string& reason) {
        throw FFMpegException("Error opening audio filters: " + reason);
    };
    const AVCodecContext* enc = ost.Setup->Codec.get();
    const char* inFormat = av::av_get_sample_fmt_name(AVSampleFormat(shape->format));
    const char* outFormat = av::av_get_sample_fmt_name(enc->sample_fmt);
    if (!inFormat || !outFormat || shape->sample_rate <= 0 || shape->ch_layout.nb_channels <= 0)
        fail("the sound's format is not known");
    ost.AudioGraph.reset(av::avfilter_graph_alloc());
    if (!ost.AudioFiltered)
        ost.AudioFiltered.reset(av::av_frame_alloc());
    if (!ost.AudioGraph || !ost.AudioFiltered)
        fail("out of memory");
    AVFilterGraph* graph = ost.AudioGraph.get();
    // Time is counted in samples of the incoming sound, the same base Filter rescales pts to: at
    // 48000 Hz, 24000 is half a second.
    const std::string sourceArgs = FormatText(
        "sample_rate=%d:sample_fmt=%s:channel_layout=%s:time_base=1/%d", shape->sample_rate,
        inFormat, LayoutText(shape->ch_layout).c_str(), shape->sample_rate);
    if (av::avfilter_graph_create_filter(&ost.AudioFilterInput, av::avfilter_get_by_name("abuffer"),
                                         "src", sourceArgs.c_str(), nullptr, graph) < 0 ||
        av::avfilter_graph_create_filter(&ost.AudioFilterOutput,
                                         av::avfilter_get_by_name("abuffersink"), "out", nullptr,
                                         nullptr, graph) < 0)
        fail("cannot make the buffers");
    // Whatever rate and layout the chain works in (loudnorm's 192 kHz), the encoder gets its own.
    const std::string chain =
        S.Sound.AudioFilters +
        FormatText(",aformat=sample_fmts=%s:sample_rates=%d:channel_layouts=%s", outFormat,
                   enc->sample_rate, LayoutText(enc->ch_layout).c_str());
    // With "volume=0.5" and an encoder that takes 48000 Hz fltp stereo, the text ends up as
    // "volume=0.5,aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo".
    const int rc = ParseFilterChain(graph, chain, ost.AudioFilterInput, ost.AudioFilterOutput);
    if (rc == AVERROR(ENOMEM))
        fail("out of memory");
    if (rc < 0)
        fail(FormatText("'%s' is not a chain of audio filters", S.Sound.AudioFilters.c_str()));
    // Formats and rates are negotiated only here, so a chain that parsed can still be refused.
    if (av::avfilter_graph_config(graph, nullptr) < 0)
        fail(FormatText("'%s' cannot take %d Hz %s sound", S.Sound.AudioFilters.c_str(),
                        shape->sample_rate, LayoutText(shape->ch_layout).c_str()));
    ost.AudioGraphInput = AudioShapeOf(shape);
}

// ist.Pts is lent to Out as the time of each filtered frame and put back at the end, so the
// decoder's own clock is not moved by the chain's delay.
void TAudioPath::PullFilteredAudio(TOutputStreamState& ost, TInputStreamState& ist) {
    AVFrame* filtered = ost.AudioFiltered.get();
    // The sink's base can differ from the source's, since the chain may resample: 1/44100 in,
    // 1/48000 out.
    const AVRational timeBase = av::av_buffersink_get_time_base(ost.AudioFilterOutput);
    // The chain's delay (loudnorm looks ahead): the sound is timed by what comes out.
    const int64_t decoded = ist.Pts;
    while (av::av_buffersink_get_frame(ost.AudioFilterOutput, filtered) >= 0) {
        if (filtered->pts != AV_NOPTS_VALUE)
            ist.Pts = av::av_rescale_q(filtered->pts, timeBase, TimeBaseQ);
        Out(ost, ist, filtered);
        av::av_frame_unref(filtered);
    }
    ist.Pts = decoded;
}

void TAudioPath::Filter(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    // The frame itself is changed, so the source's arguments, the recorded shape and the frame
    // that is fed agree. The count is read first because uninit clears it.
    if (frame && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = frame->ch_layout.nb_channels;
        av::av_channel_layout_uninit(&frame->ch_layout);
        av::av_channel_layout_default(&frame->ch_layout, channels);
    }
    if (frame && ost.AudioGraph && !(AudioShapeOf(frame) == ost.AudioGraphInput)) {
        // What the old chain holds belongs before this frame.
        if (av::av_buffersrc_add_frame_flags(ost.AudioFilterInput, nullptr, 0) >= 0)
            PullFilteredAudio(ost, ist);
        ost.AudioGraph.reset();
    }
    // A null frame without a graph has nothing to drain.
    if (!ost.AudioGraph) {
        if (!frame)
            return;
        ConfigureAudioFilters(ost, frame);
    }
    if (frame)
        frame->pts = av::av_rescale_q(ist.Pts, TimeBaseQ, AVRational{1, frame->sample_rate});
    // KEEP_REF leaves the caller its frame; a null frame tells the source that no more will come.
    if (av::av_buffersrc_add_frame_flags(ost.AudioFilterInput, frame,
                                         frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) < 0) {
        Session.Log(0, "Error while feeding the audio filter chain");
        return;
    }
    PullFilteredAudio(ost, ist);
    // A flushed graph takes no more input, so a later frame has to start a new one.
    if (!frame)
        ost.AudioGraph.reset();
}

} // namespace tessaly
