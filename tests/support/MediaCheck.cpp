/*
 * Reads media files back in two ways. Stream summaries come from the container alone: packets are
 * counted, hashed and timed without being decoded. Loudness and comb scores decode one stream and
 * hand each frame to a visitor, which scores it directly or pushes it through a filter graph built
 * when the first frame arrives. After the last frame the graph is flushed, as the decoder was
 * before it, so that held-back output is counted too. Files that cannot be opened give an empty
 * list or NaN.
 */
#include "support/MediaCheck.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFilterHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/LibAVOwners.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace tessaly::test {

namespace {

// A missing key and an empty value both read as "", so callers cannot tell them apart.
std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av::av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : "";
}

// Decodes the first stream of the type and hands every frame to the visitor.
void DecodeFirst(
    const std::string& file, AVMediaType type,
    const std::function<void(const AVStream*, const AVCodecContext*, AVFrame*)>& visit) {
    TInputContextPtr input = OpenMedia(file);
    if (!input)
        return;
    int index = -1;
    for (unsigned i = 0; i < input->nb_streams && index < 0; ++i)
        if (input->streams[i]->codecpar->codec_type == type)
            index = int(i);
    if (index < 0)
        return;
    const AVStream* stream = input->streams[index];
    const AVCodec* decoder = av::avcodec_find_decoder(stream->codecpar->codec_id);
    TCodecContextPtr context(av::avcodec_alloc_context3(decoder));
    // The decoder is checked only here because avcodec_alloc_context3 accepts null; a codec
    // without a decoder ends the read with no frame visited.
    if (!decoder || !context ||
        av::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return;
    // The decoder needs the packets' time base to adjust timestamps, for instance when it drops
    // priming samples at the start of audio.
    context->pkt_timebase = stream->time_base;
    if (av::avcodec_open2(context.get(), decoder, nullptr) < 0)
        return;
    TPacketPtr packet(av::av_packet_alloc());
    TFramePtr frame(av::av_frame_alloc());
    // One packet can yield no frame or several, so frames are taken until the decoder asks for
    // more input, ends or fails. The same frame is reused and unreferenced after each visit; a
    // visitor that wants to keep the data must take its own reference.
    auto drain = [&]() {
        while (av::avcodec_receive_frame(context.get(), frame.get()) >= 0) {
            visit(stream, context.get(), frame.get());
            av::av_frame_unref(frame.get());
        }
    };
    while (av::av_read_frame(input.get(), packet.get()) >= 0) {
        // A packet the decoder refuses is skipped and reading goes on, so damage shows up as fewer
        // visits, not as an error.
        if (packet->stream_index == index &&
            av::avcodec_send_packet(context.get(), packet.get()) >= 0)
            drain();
        av::av_packet_unref(packet.get());
    }
    // A null packet switches the decoder to draining; without it the last pictures held for
    // reordering would be lost.
    av::avcodec_send_packet(context.get(), nullptr);
    drain();
}

// A graph from a buffer source through the chain to a sink.
struct TGraph {
    TFilterGraphPtr Graph{av::avfilter_graph_alloc()};
    AVFilterContext* Source = nullptr;
    AVFilterContext* Sink = nullptr;

    bool Make(const char* source, const std::string& args, const char* sink,
              const std::string& chain) {
        if (!Graph ||
            av::avfilter_graph_create_filter(&Source, av::avfilter_get_by_name(source), "in",
                                             args.c_str(), nullptr, Graph.get()) < 0 ||
            av::avfilter_graph_create_filter(&Sink, av::avfilter_get_by_name(sink), "out", nullptr,
                                             nullptr, Graph.get()) < 0)
            return false;
        TFilterInOutPtr outputs(av::avfilter_inout_alloc()), inputs(av::avfilter_inout_alloc());
        // The names are seen from the chain: its open input "in" is fed by the source's output,
        // and its open output "out" leads to the sink's input. Hence the source goes into the
        // outputs list and the sink into the inputs list.
        outputs->name = av::av_strdup("in");
        outputs->filter_ctx = Source;
        inputs->name = av::av_strdup("out");
        inputs->filter_ctx = Sink;
        // The parser takes both lists by address and may free or replace them, so ownership is
        // released for the call and whatever is left is taken back afterwards.
        AVFilterInOut* in = inputs.release();
        AVFilterInOut* out = outputs.release();
        const int rc = av::avfilter_graph_parse_ptr(Graph.get(), chain.c_str(), &in, &out, nullptr);
        inputs.reset(in);
        outputs.reset(out);
        return rc >= 0 && av::avfilter_graph_config(Graph.get(), nullptr) >= 0;
    }
};

// Sums how far each row lies from the mean of its neighbours, one row away and two rows away, and
// returns the ratio. A clean step from 0 to 100 adds 200 per column to the first sum and 400 to
// the second, giving 0.5. Rows alternating between 100 and 200 add only to the first, so the ratio
// grows large.
double Comb(const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    const bool wide = av::av_pix_fmt_desc_get(AVPixelFormat(frame->format))->comp[0].depth > 8;
    auto at = [&](int x, int y) {
        const uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        // Deeper samples are stored in 16 bits; dividing by 4 puts 10-bit luma on the 8-bit scale,
        // 940 becoming 235.
        return wide ? double(reinterpret_cast<const uint16_t*>(row)[x]) / 4 : double(row[x]);
    };
    double adjacent = 0, apart = 0;
    // Two rows are left out at the top and bottom because y - 2 and y + 2 are read; a picture
    // under five rows high scores 0.
    for (int y = 2; y + 2 < h; ++y)
        for (int x = 0; x < w; x += 2) {
            adjacent += std::fabs(2 * at(x, y) - at(x, y - 1) - at(x, y + 1));
            apart += std::fabs(2 * at(x, y) - at(x, y - 2) - at(x, y + 2));
        }
    // The floor of 1 keeps a flat picture from dividing by zero.
    return adjacent / std::max(apart, 1.0);
}

} // namespace

std::vector<TStreamSummary> ReadStreams(const std::string& file) {
    std::vector<TStreamSummary> streams;
    TInputContextPtr input = OpenMedia(file);
    if (!input)
        return streams;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        TStreamSummary& s = streams.emplace_back();
        s.Type = par->codec_type;
        s.Codec = av::avcodec_get_name(par->codec_id);
        // The tag holds its first character in the lowest byte: 0x31637661 gives "avc1".
        if (par->codec_tag)
            for (int b = 0; b < 4; ++b)
                s.CodecTag += char((par->codec_tag >> (8 * b)) & 0xff);
        s.Language = Tag(stream->metadata, "language");
        s.Title = Tag(stream->metadata, "title");
        s.Encoder = Tag(stream->metadata, "encoder");
        s.Disposition = stream->disposition;
        s.Digest = 1469598103934665603ull;
        s.Width = par->width;
        s.Height = par->height;
        // The container's aspect ratio wins; a numerator of 0 means it is unknown, and the codec's
        // own is used.
        s.Sar = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                : par->sample_aspect_ratio;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->format >= 0)
            s.PixelFormat = av::av_get_pix_fmt_name(AVPixelFormat(par->format));
        s.ColorPrimaries = par->color_primaries;
        s.ColorTransfer = par->color_trc;
        s.SampleRate = par->sample_rate;
        s.Channels = par->ch_layout.nb_channels;
    }
    TPacketPtr packet(av::av_packet_alloc());
    while (av::av_read_frame(input.get(), packet.get()) >= 0) {
        TStreamSummary& s = streams[size_t(packet->stream_index)];
        ++s.Packets;
        // Packet boundaries do not enter the digest: the same bytes split differently give the
        // same value, and only the packet count tells them apart.
        for (int b = 0; b < packet->size; ++b)
            s.Digest = (s.Digest ^ packet->data[b]) * 1099511628211ull;
        // A packet with neither timestamp is counted but adds no time, so Times can be shorter
        // than Packets.
        const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Rounded to the nearest millisecond: 3003 ticks of 1/90000 s become 33.
        if (when != AV_NOPTS_VALUE)
            s.Times.push_back(av::av_rescale_q(
                when, input->streams[packet->stream_index]->time_base, AVRational{1, 1000}));
        av::av_packet_unref(packet.get());
    }
    for (TStreamSummary& s : streams)
        std::sort(s.Times.begin(), s.Times.end());
    return streams;
}

double IntegratedLoudness(const std::string& file) {
    TGraph graph;
    bool made = false;
    double loudness = std::numeric_limits<double>::quiet_NaN();
    TFramePtr measured(av::av_frame_alloc());
    auto pull = [&]() {
        while (av::av_buffersink_get_frame(graph.Sink, measured.get()) >= 0) {
            // The meter tags frames with the loudness integrated so far, so each value replaces
            // the last and the final one covers the whole stream.
            const std::string value = Tag(measured->metadata, "lavfi.r128.I");
            if (!value.empty())
                loudness = std::strtod(value.c_str(), nullptr);
            av::av_frame_unref(measured.get());
        }
    };
    DecodeFirst(
        file, AVMEDIA_TYPE_AUDIO, [&](const AVStream*, const AVCodecContext*, AVFrame* frame) {
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                // The count is read first because uninit clears the layout. An unspecified order
                // becomes the default for that count, such as stereo for 2, so that the source
                // gets a named layout.
                const int channels = frame->ch_layout.nb_channels;
                av::av_channel_layout_uninit(&frame->ch_layout);
                av::av_channel_layout_default(&frame->ch_layout, channels);
            }
            if (!made) {
                char layout[64] = "";
                av::av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
                const std::string args =
                    "sample_rate=" + std::to_string(frame->sample_rate) +
                    ":sample_fmt=" + av::av_get_sample_fmt_name(AVSampleFormat(frame->format)) +
                    ":channel_layout=" + layout + ":time_base=1/" +
                    std::to_string(frame->sample_rate);
                made = graph.Make("abuffer", args, "abuffersink", "ebur128=metadata=1");
            }
            // Keeping the reference leaves the frame with the decode loop, which unreferences it
            // itself.
            if (made && av::av_buffersrc_add_frame_flags(graph.Source, frame,
                                                         AV_BUFFERSRC_FLAG_KEEP_REF) >= 0)
                pull();
        });
    // Without a graph there is no source to flush, and the result is still NaN.
    if (!made)
        return loudness;
    if (av::av_buffersrc_add_frame_flags(graph.Source, nullptr, 0) >= 0)
        pull();
    return loudness;
}

// With filters, scores follow the pictures leaving the chain, whose number may differ from those
// decoded.
std::vector<double> CombScores(const std::string& file, const std::string& filters) {
    std::vector<double> scores;
    TGraph graph;
    bool made = false;
    TFramePtr filtered(av::av_frame_alloc());
    auto pull = [&]() {
        while (av::av_buffersink_get_frame(graph.Sink, filtered.get()) >= 0) {
            scores.push_back(Comb(filtered.get()));
            av::av_frame_unref(filtered.get());
        }
    };
    DecodeFirst(file, AVMEDIA_TYPE_VIDEO,
                [&](const AVStream* stream, const AVCodecContext*, AVFrame* frame) {
                    if (filters.empty()) {
                        scores.push_back(Comb(frame));
                        return;
                    }
                    if (!made) {
                        const std::string args =
                            "video_size=" + std::to_string(frame->width) + "x" +
                            std::to_string(frame->height) +
                            ":pix_fmt=" + std::to_string(frame->format) +
                            ":time_base=" + std::to_string(stream->time_base.num) + "/" +
                            std::to_string(stream->time_base.den) + ":pixel_aspect=1/1";
                        made = graph.Make("buffer", args, "buffersink", filters);
                    }
                    // The source passes on pts, so the best-effort time is copied there for frames
                    // that carry none; it counts in the stream's time base, as declared in the
                    // arguments.
                    frame->pts = frame->best_effort_timestamp;
                    if (made && av::av_buffersrc_add_frame_flags(graph.Source, frame,
                                                                 AV_BUFFERSRC_FLAG_KEEP_REF) >= 0)
                        pull();
                });
    // A null frame marks the end, releasing pictures that a filter holds while it waits for the
    // next one.
    if (made && av::av_buffersrc_add_frame_flags(graph.Source, nullptr, 0) >= 0)
        pull();
    return scores;
}

} // namespace tessaly::test
