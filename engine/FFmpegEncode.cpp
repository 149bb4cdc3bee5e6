// The encode side of a run: encoders, bitstream filters and the muxer, with the state only
// they touch (on the encode thread of a pipelined run, else on the worker).
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"
#include "engine/LogRouting.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

// The library's own words for an encoder's refusal.
std::string EncodingFailure(const AVCodecContext* encoder, int code) {
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO)
        return "Video encoding failed";
    char reason[AV_ERROR_MAX_STRING_SIZE] = "";
    av::av_strerror(code, reason, sizeof reason);
    return FormatText("Audio encoding failed: %s", reason);
}

// "name: text" from a library line "[name @ address]text".
std::string RefusalText(const std::string& line) {
    // "[mp4 @ 0x1f40] no tag" becomes "mp4: no tag". A line without the bracketed prefix comes
    // back unchanged, and so does one where " @ " stands only after the bracket closes.
    const size_t at = line.find(" @ "), end = line.find(']');
    if (line.starts_with('[') && at != std::string::npos && end != std::string::npos && at < end) {
        const size_t text = line.find_first_not_of(' ', end + 1);
        return line.substr(1, at - 1) + ": " +
               (text == std::string::npos ? std::string() : line.substr(text));
    }
    return line;
}

} // namespace

TEncodeSide::TEncodeSide(const TSessionSettings& settings,
                         const std::vector<std::unique_ptr<TOutputFile>>& outputs, TLog log)
    : Settings(settings), Outputs(outputs), Log(std::move(log)) {}

// Sends one frame, then takes packets until the encoder wants more input, so a call may write none
// or several. A null frame flushes what the encoder still holds. lastSize gets the size of the
// last packet and is left alone if none came.
void TEncodeSide::Encode(const TOutputStreamState& ost, const AVFrame* frame, int* lastSize) {
    TEncoderState& enc = Streams[size_t(ost.Slot)];
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const bool video = encoder->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video && frame && frame->pts != AV_NOPTS_VALUE && frame->pkt_duration > 0) {
        // Pictures dropped inside the encoder never come back for theirs.
        if (enc.HeldDurations.size() > 512)
            enc.HeldDurations.erase(enc.HeldDurations.begin());
        enc.HeldDurations[frame->pts] = frame->pkt_duration;
    }
    // Its stream stays empty; its closing ends it.
    if (!frame && SvtAv1WithoutPicture(encoder))
        return;
    int rc = av::avcodec_send_frame(encoder, frame);
    // An encoder that was already flushed answers EOF, which counts as finished and not as a
    // failure.
    if (rc == AVERROR_EOF)
        return;
    if (rc < 0)
        throw FFMpegException(EncodingFailure(encoder, rc));
    AVPacket* packet = EncodedPacket.get();
    while ((rc = av::avcodec_receive_packet(encoder, packet)) >= 0) {
        // The packet's pts is still in the encoder's time base here, the one the durations were
        // stored under, so this look-up has to come before the rescale. A duration set by the
        // encoder wins, but the entry is erased either way.
        if (video && packet->pts != AV_NOPTS_VALUE) {
            const auto held = enc.HeldDurations.find(packet->pts);
            if (held != enc.HeldDurations.end()) {
                if (packet->duration <= 0)
                    packet->duration = held->second;
                enc.HeldDurations.erase(held);
            }
        }
        // Counted before the bitstream filters run, so these totals are the encoder's bytes and
        // not what reaches the muxer.
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO)
            AudioSize += packet->size;
        else
            VideoSize += packet->size;
        if (lastSize)
            *lastSize = packet->size;
        if (enc.LogFile && encoder->stats_out)
            std::fprintf(enc.LogFile.get(), "%s", encoder->stats_out);
        packet->stream_index = ost.Index;
        av::av_packet_rescale_ts(packet, encoder->time_base, ost.Stream->time_base);
        // An encoder's priming (LAME's, AAC's) starts before zero. A container that cannot
        // say so (AVI, MPEG) would shift every stream by it, the pictures too, a slot late
        // against their sound: the sound alone starts at zero, with its priming as players
        // of such files play it.
        if (!video && packet->pts != AV_NOPTS_VALUE && enc.PrimingShift == 0 &&
            !(Outputs[ost.FileIndex]->Context->oformat->flags & AVFMT_TS_NEGATIVE))
            enc.PrimingShift = packet->pts < 0 ? -packet->pts : -1;
        // PrimingShift is settled by the stream's first timed packet. A pts of -1024 gives a shift
        // of 1024, which puts that packet at 0 and moves each later one by as much. A first pts of
        // zero or more stores -1, meaning settled with no shift, so a later packet cannot start
        // one.
        if (enc.PrimingShift > 0) {
            packet->pts += enc.PrimingShift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += enc.PrimingShift;
        }
        Write(ost, packet);
        av::av_packet_unref(packet);
    }
    // EAGAIN asks for another frame and EOF ends a flush; other codes are real failures.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        throw FFMpegException(EncodingFailure(encoder, rc));
}

void TEncodeSide::Write(const TOutputStreamState& ost, AVPacket* packet) {
    RunBitstreamFilters(ost, 0, packet);
}

// Walks the chain by recursion: index is the filter to run now, and an index equal to the chain's
// length leads to the muxer. Each packet a filter gives goes through the rest of the chain before
// the next is fetched, which keeps the order of output.
void TEncodeSide::RunBitstreamFilters(const TOutputStreamState& ost, size_t index,
                                      AVPacket* packet) {
    TBsfChain& chain = ost.Setup->BsfChain;
    if (index == chain.size()) {
        WritePacket(ost, packet);
        return;
    }
    AVBSFContext* filter = chain[index].get();
    // Returns after logging unless ExitOnError is set, so the code after each call must be able to
    // carry on.
    auto failed = [&](int rc) {
        std::string text = OpenErrorText(
            FormatText(
                "%s failed for stream %d, codec %s", filter->filter->name, packet->stream_index,
                ost.EncodingNeeded ? av::avcodec_get_name(ost.Setup->Codec->codec_id) : "copy"),
            rc);
        if (Settings.Diagnostics.ExitOnError)
            throw FFMpegException(text);
        Log(0, text);
    };
    std::vector<TPacketPtr>& packets = Streams[size_t(ost.Slot)].BsfPackets;
    // Each filter has two packets of its own: filter 1 uses slots 2 and 3. Room for the whole
    // chain is made at once, so the deeper calls never resize the vector and the references taken
    // below stay valid across them.
    if (packets.size() < 2 * chain.size())
        packets.resize(2 * chain.size());
    TPacketPtr& original = packets[2 * index];
    TPacketPtr& filtered = packets[2 * index + 1];
    if (!original)
        original.reset(av::av_packet_alloc());
    if (!filtered)
        filtered.reset(av::av_packet_alloc());
    if (!original || !filtered)
        throw FFMpegException("av_mallocz fail");
    // A packet the filter refuses goes on unfiltered: nothing is lost.
    av::av_packet_unref(original.get());
    // The reference must be taken before sending, because a filter that accepts the packet takes
    // over its contents and leaves it blank.
    if (av::av_packet_ref(original.get(), packet) < 0)
        throw FFMpegException("av_mallocz fail");
    int rc = av::av_bsf_send_packet(filter, packet);
    if (rc < 0) {
        failed(rc);
        RunBitstreamFilters(ost, index + 1, original.get());
        av::av_packet_unref(original.get());
        return;
    }
    av::av_packet_unref(original.get());
    // One packet in may give none, one or several out. EAGAIN is the usual end and only means the
    // filter waits for more.
    while ((rc = av::av_bsf_receive_packet(filter, filtered.get())) >= 0) {
        RunBitstreamFilters(ost, index + 1, filtered.get());
        av::av_packet_unref(filtered.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        failed(rc);
}

void TEncodeSide::WritePacket(const TOutputStreamState& ost, AVPacket* packet) {
    TEncoderState& enc = Streams[size_t(ost.Slot)];
    TWrittenFigures& written = enc.Written;
    // The end is kept as a maximum because packets come in decoding order. With a duration of 1
    // and pts 0, 3, 1, 2 the ends are 1, 4, 2, 3, and 4 has to stand.
    int64_t end = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (end != AV_NOPTS_VALUE)
        written.End = std::max(written.End, end + std::max<int64_t>(packet->duration, 0));
    if (const uint8_t* stats =
            av::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, nullptr)) {
        // The side data is little-endian: quality in bytes 0 to 3, picture type in byte 4, number
        // of error values in byte 5, and the values of eight bytes each from byte 8.
        written.Quality = int(stats[0] | stats[1] << 8 | stats[2] << 16 | unsigned(stats[3]) << 24);
        enc.PictType = stats[4];
        const int errors = stats[5];
        // At most three values are kept, whatever the count says. The second, i = 1, is read from
        // bytes 16 to 23.
        for (int i = 0; i < 3 && i < errors; ++i) {
            uint64_t value = 0;
            for (int b = 0; b < 8; ++b)
                value |= uint64_t(stats[8 + 8 * i + b]) << (8 * b);
            written.Errors[i] = value;
            written.ErrorTotals[i] += value;
        }
        if (errors > 0)
            ++written.ErrorFrames;
    }
    TOutputFile& output = *Outputs[ost.FileIndex];
    output.HasMedia = true;
    // Only what the muxer says during this write is its reason.
    TakeLastLibraryError();
    // The muxer takes over the packet's contents and leaves it blank, so everything needed from it
    // is read above. The callers may still unref it.
    const int rc = av::av_interleaved_write_frame(output.Context.get(), packet);
    if (rc < 0) {
        char error[AV_ERROR_MAX_STRING_SIZE] = "";
        av::av_strerror(rc, error, sizeof error);
        const std::string reason = RefusalText(TakeLastLibraryError());
        throw FFMpegException(reason.empty() ? FormatText("av_interleaved_write_frame(): %s", error)
                                             : FormatText("av_interleaved_write_frame(): %s (%s)",
                                                          error, reason.c_str()));
    }
}

// Adds one line to the statistics file, which is opened, and emptied, on the first call and then
// shared by the streams. VStatsFileName must be set before this is called.
void TEncodeSide::VideoStats(const TOutputStreamState& ost, int frameSize, int frameNumber,
                             int64_t syncOpts) {
    const TEncoderState& enc = Streams[size_t(ost.Slot)];
    if (!VStatsFile) {
        VStatsFile.reset(std::fopen(Settings.Diagnostics.VStatsFileName->c_str(), "w"));
        if (!VStatsFile)
            throw FFMpegException("fopen fail: " + *Settings.Diagnostics.VStatsFileName);
    }
    const AVCodecContext* encoder = ost.Setup->Codec.get();
    if (encoder->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    FILE* file = VStatsFile.get();
    std::fprintf(file, "frame= %5d q= %2.1f ", frameNumber,
                 enc.Written.Quality / double(FF_QP2LAMBDA));
    // Errors[0] is a sum of squared differences, set against the largest possible for 8-bit
    // samples. For 100x100 that is 650250000, so an error of 650250 is a ratio of 0.001 and gives
    // 30 dB.
    if (encoder->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(file, "PSNR= %6.2f ",
                     -10.0 *
                         std::log10(double(enc.Written.Errors[0]) /
                                    (double(encoder->width) * encoder->height * 255.0 * 255.0)));
    const double tb = av_q2d(encoder->time_base);
    // The floor keeps the average rate below from dividing by zero on the first picture, whose
    // time is 0.
    const double t = std::max(double(syncOpts) * tb, 0.01);
    std::fprintf(file, "f_size= %6d ", frameSize);
    // The first rate takes the picture as lasting one tick: 5000 bytes at 1/25 give 1000 kbits/s.
    // The average divides VideoSize, which counts all video streams together, by the time so far.
    std::fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 double(VideoSize) / 1024, t, frameSize * 8 / tb / 1000,
                 double(VideoSize) * 8 / t / 1000);
    std::fprintf(file, "type= %c\n", av::av_get_picture_type_char(AVPictureType(enc.PictType)));
}

void TEncodeSide::EncodeSubtitle(const TOutputStreamState& ost, const AVSubtitle& subtitle,
                                 int64_t pts, AVRational sourceTimeBase) {
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const bool dvb = encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    std::vector<uint8_t>& buffer = Streams[size_t(ost.Slot)].SubtitleBuffer;
    buffer.resize(65536);
    // DVB gets two packets, one at the start of display and one at its end: with pts at 10 s and
    // display times of 0 and 2000 ms they stand at 10 s and 12 s. Other formats get one packet
    // that carries the 2000 ms as its duration.
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
        int size =
            av::avcodec_encode_subtitle(encoder, buffer.data(), int(buffer.size()), &subtitle);
        if (size < 0)
            throw FFMpegException("Subtitle encoding failed");
        TPacketPtr packet(av::av_packet_alloc());
        if (!packet || av::av_new_packet(packet.get(), size) < 0)
            throw FFMpegException("av_mallocz fail");
        std::memcpy(packet->data, buffer.data(), size_t(size));
        packet->stream_index = ost.Index;
        const AVRational to = ost.Stream->time_base;
        packet->pts = av::av_rescale_q(pts, sourceTimeBase, to);
        const AVRational milliseconds{1, 1000};
        if (dvb)
            packet->pts += av::av_rescale_q(
                i == 0 ? subtitle.start_display_time : subtitle.end_display_time, milliseconds, to);
        else
            packet->duration = av::av_rescale_q(
                int64_t(subtitle.end_display_time) - subtitle.start_display_time, milliseconds, to);
        packet->dts = packet->pts;
        Write(ost, packet.get());
    }
}

// Carries out one queued item. Order matters within a stream: a Stats item reports the size that
// the Encode items before it left in PendingFrameSize.
void TEncodeSide::Do(TEncodeItem& item) {
    const TOutputStreamState& ost = *item.Stream;
    TEncoderState& enc = Streams[size_t(ost.Slot)];
    switch (item.Kind) {
    case TEncodeItem::Encode: {
        int size = 0;
        Encode(ost, item.Frame.get(), &size);
        // Zero means the encoder kept the picture and gave no packet, so a size still waiting to
        // be reported is not overwritten.
        if (size)
            enc.PendingFrameSize = size;
        break;
    }
    case TEncodeItem::Write:
        // These packets do not pass through Encode, so the item brings the byte counts that Encode
        // would have added.
        AudioSize += item.AudioBytes;
        VideoSize += item.VideoBytes;
        Write(ost, item.Packet.get());
        break;
    case TEncodeItem::Stats:
        // No line is written if no packet came since the last one. Clearing the size afterwards
        // keeps a packet from being reported twice.
        if (enc.PendingFrameSize)
            VideoStats(ost, enc.PendingFrameSize, item.FrameNumber, item.SyncOpts);
        enc.PendingFrameSize = 0;
        break;
    case TEncodeItem::Subtitle:
        EncodeSubtitle(ost, *item.Text->Get(), item.Pts, item.SourceTimeBase);
        break;
    }
}

} // namespace tessaly
