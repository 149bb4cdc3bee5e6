// The encode thread of a pipelined run: what goes to the encoders and the muxer is handed
// over in order, and the run's thread goes on decoding, filtering and scaling meanwhile.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"

#include <algorithm>

namespace tessaly {

// Without a pipe the frame is encoded before this returns and lastSize is handed on. With one, the
// work is only queued and lastSize stays untouched, so the size has to travel through
// PendingFrameSize instead. A null frame is queued as it is: FlushEncoders sends it to drain the
// encoder.
void TCustomFFmpeg::SubmitEncode(TOutputStreamState& ost, const AVFrame* frame, int* lastSize) {
    TEncodePipe* pipe = Run->Pipe;
    if (!pipe) {
        EncodeAndWrite(ost, frame, lastSize);
        return;
    }
    TEncodeItem item{.Kind = TEncodeItem::Encode, .Stream = &ost};
    if (frame) {
        // The item holds its own reference, so the caller may unref or refill its frame while the
        // item waits.
        item.Frame.reset(av::av_frame_clone(frame));
        if (!item.Frame)
            throw FFMpegException("av_malloc failed");
        // For example, 1024 samples from pts 0 at 1/48000 end at 21.33 in a 1/1000 stream: rounded
        // up to 22, plus 1, QueuedEnd becomes 23.
        const AVCodecContext* encoder = ost.Setup->Codec.get();
        // Sound is timed by the written packets: its packets never end after its samples.
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->pts != AV_NOPTS_VALUE)
            ost.QueuedEnd =
                std::max(ost.QueuedEnd,
                         av::av_rescale_q_rnd(frame->pts + frame->nb_samples, encoder->time_base,
                                              ost.Stream->time_base, AV_ROUND_UP) +
                             1);
    }
    pipe->Push(std::move(item));
}

void TCustomFFmpeg::SubmitWrite(TOutputStreamState& ost, AVPacket* packet, int64_t audioBytes,
                                int64_t videoBytes) {
    TEncodePipe* pipe = Run->Pipe;
    if (!pipe) {
        Run->AudioSize += audioBytes;
        Run->VideoSize += videoBytes;
        WriteFrame(ost, packet);
        return;
    }
    TEncodeItem item{.Kind = TEncodeItem::Write,
                     .Stream = &ost,
                     .Packet = TPacketPtr(av::av_packet_alloc()),
                     .AudioBytes = audioBytes,
                     .VideoBytes = videoBytes};
    // CopyPacket unrefs its shared packet right after this call, so the queue needs a reference of
    // its own.
    if (!item.Packet || av::av_packet_ref(item.Packet.get(), packet) < 0)
        throw FFMpegException("av_mallocz fail");
    const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (start != AV_NOPTS_VALUE)
        ost.QueuedEnd = std::max(ost.QueuedEnd, start + std::max<int64_t>(packet->duration, 0));
    pipe->Push(std::move(item));
}

// The frame counters are copied into the item because the run's thread may advance them before it
// is handled. frameSize counts only without a pipe.
void TCustomFFmpeg::SubmitVideoStats(TOutputStreamState& ost, int frameSize) {
    if (TEncodePipe* pipe = Run->Pipe) {
        pipe->Push({.Kind = TEncodeItem::Stats,
                    .Stream = &ost,
                    .FrameNumber = ost.FrameNumber,
                    .SyncOpts = ost.SyncOpts});
        return;
    }
    if (frameSize)
        DoVideoStats(ost, frameSize, ost.FrameNumber, ost.SyncOpts);
}

// Relies on queue order: an Encode item leaves its size in PendingFrameSize for the Stats item
// behind it.
void TCustomFFmpeg::DoEncodeItem(TEncodeItem& item) {
    TOutputStreamState& ost = *item.Stream;
    switch (item.Kind) {
    case TEncodeItem::Encode: {
        int size = 0;
        EncodeAndWrite(ost, item.Frame.get(), &size);
        // An encode that yields nothing keeps the size already pending.
        if (size)
            ost.PendingFrameSize = size;
        break;
    }
    case TEncodeItem::Write:
        Run->AudioSize += item.AudioBytes;
        Run->VideoSize += item.VideoBytes;
        WriteFrame(ost, item.Packet.get());
        break;
    case TEncodeItem::Stats:
        if (ost.PendingFrameSize)
            DoVideoStats(ost, ost.PendingFrameSize, item.FrameNumber, item.SyncOpts);
        // Cleared so that a later Stats item with no new output reports nothing.
        ost.PendingFrameSize = 0;
        break;
    }
    CheckWrites(OutputFiles);
}

} // namespace tessaly
