// The encode thread of a pipelined run: what goes to the encoders and the muxer is handed
// over in order, and the run's thread goes on decoding, filtering and scaling meanwhile.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

// An inline stage encodes at once and is handed lastSize; on the queued path the item carries no
// size, so lastSize is left as the caller set it. A null frame is queued as an item without a
// Frame.
void TTranscodeRun::SubmitEncode(TOutputStreamState& ost, const AVFrame* frame, int* lastSize) {
    TEncodeStage& stage = *Session.Run->Encode;
    if (TEncodeSide* side = stage.Inline()) {
        side->Encode(ost, frame, lastSize);
        return;
    }
    TEncodeItem item{.Kind = TEncodeItem::Encode, .Stream = &ost};
    if (frame) {
        // The clone holds its own reference to the picture or sound buffers, so the caller may
        // unref or refill its frame while the item waits in the queue.
        item.Frame.reset(av::av_frame_clone(frame));
        if (!item.Frame)
            throw FFMpegException("av_malloc failed");
        // Worked case for the end below: pts 1024 with 1024 samples at 1/48000 ends at 2048/48000
        // s, 42.67 ms; in a 1/1000 stream that rounds up to 43, and one more makes 44.
        const AVCodecContext* encoder = ost.Setup->Codec.get();
        // Sound is timed by the written packets: its packets never end after its samples.
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->pts != AV_NOPTS_VALUE)
            ost.QueuedEnd =
                std::max(ost.QueuedEnd,
                         av::av_rescale_q_rnd(frame->pts + frame->nb_samples, encoder->time_base,
                                              ost.Stream->time_base, AV_ROUND_UP) +
                             1);
    }
    stage.Submit(std::move(item));
}

// The byte counts travel with the packet and are not added here when queued, so the totals move on
// the encode side together with the write they belong to.
void TTranscodeRun::SubmitWrite(TOutputStreamState& ost, AVPacket* packet, int64_t audioBytes,
                                int64_t videoBytes) {
    TEncodeStage& stage = *Session.Run->Encode;
    if (TEncodeSide* side = stage.Inline()) {
        side->AudioSize += audioBytes;
        side->VideoSize += videoBytes;
        side->Write(ost, packet);
        return;
    }
    TEncodeItem item{.Kind = TEncodeItem::Write,
                     .Stream = &ost,
                     .Packet = TPacketPtr(av::av_packet_alloc()),
                     .AudioBytes = audioBytes,
                     .VideoBytes = videoBytes};
    // The caller keeps its packet: the item takes a reference of its own.
    if (!item.Packet || av::av_packet_ref(item.Packet.get(), packet) < 0)
        throw FFMpegException("av_mallocz fail");
    // A packet without pts is placed by its dts; with neither, QueuedEnd stays. It never goes
    // back: pts 900 with duration 40 leaves an end of 1000 alone.
    const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (start != AV_NOPTS_VALUE)
        ost.QueuedEnd = std::max(ost.QueuedEnd, start + std::max<int64_t>(packet->duration, 0));
    stage.Submit(std::move(item));
}

// FrameNumber and SyncOpts are copied into the item because this thread goes on changing them
// before the encode side gets to the statistics.
void TTranscodeRun::SubmitVideoStats(TOutputStreamState& ost, int frameSize) {
    TEncodeStage& stage = *Session.Run->Encode;
    if (TEncodeSide* side = stage.Inline()) {
        if (frameSize)
            side->VideoStats(ost, frameSize, ost.FrameNumber, ost.SyncOpts);
        return;
    }
    stage.Submit({.Kind = TEncodeItem::Stats,
                  .Stream = &ost,
                  .FrameNumber = ost.FrameNumber,
                  .SyncOpts = ost.SyncOpts});
}

void TTranscodeRun::DoSubtitleOut(TOutputStreamState& ost, TInputStreamState& ist,
                                  const std::shared_ptr<TSubtitle>& subtitle, int64_t pts) {
    if (pts == AV_NOPTS_VALUE) {
        if (S.Diagnostics.ExitOnError)
            throw FFMpegException("Subtitle packets must have a pts");
        Session.Log(0, "Subtitle packets must have a pts");
        return;
    }
    const bool dvb = ost.Setup->Codec->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    // What the packets will end at, as the encode side times them (see EncodeSubtitle).
    const AVSubtitle& text = *subtitle->Get();
    // With a start of 5000 ms, shown from 500 to 2500, a DVB subtitle ends at 5000 + 2500 = 7500
    // and another kind at 5000 + 2000 = 7000. A display end before its start counts as no
    // duration.
    const AVRational to = ost.Stream->time_base;
    const AVRational milliseconds{1, 1000};
    const int64_t start = av::av_rescale_q(pts, ist.Stream->time_base, to);
    ost.QueuedEnd = std::max(
        ost.QueuedEnd,
        dvb ? start + av::av_rescale_q(std::max(text.start_display_time, text.end_display_time),
                                       milliseconds, to)
            : start + std::max<int64_t>(
                          av::av_rescale_q(int64_t(text.end_display_time) - text.start_display_time,
                                           milliseconds, to),
                          0));
    // Pts stays in the source's time base, which goes along with it.
    Session.Run->Encode->Submit({.Kind = TEncodeItem::Subtitle,
                                 .Stream = &ost,
                                 .Text = subtitle,
                                 .Pts = pts,
                                 .SourceTimeBase = ist.Stream->time_base});
    ost.FrameNumber += dvb ? 2 : 1;
}

} // namespace tessaly
